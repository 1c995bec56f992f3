// Damaged graph bodies: every truncation of a saved body, mutated bodies and random documents load
// without stopping the program or reaching a programming-error path, keep what can be read, and give
// graphs that can be written, evaluated and deleted (the leak checker watches the deletions).
#include "body_fixture.h"

namespace body_test {
namespace {

// A small deterministic generator, so a failing case can be replayed.
struct Rng {
    u64 state;
    u64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    usize below(usize n) { return static_cast<usize>(next() % n); }
};

class Fuzz_Test : public Body_Test {
protected:
    void SetUp() override {
        Body_Test::SetUp();
        // Damaged links and enumeration names are logged; keep the output readable.
        previous_logger_ = core::context().logger;
        core::context().logger = core::nil_logger();
    }
    void TearDown() override {
        core::context().logger = previous_logger_;
        Body_Test::TearDown();
    }

    // Nodes, groups, notes and links of a graph.
    static std::array<usize, 4> shape(const graph::Graph_Context* g) {
        usize links = 0;
        for (const graph::Node* n : g->nodes)
            for (const graph::Output_Pin* out : n->outputs) links += out->links.size();
        return {g->nodes.size(), g->groups.size(), g->notes.size(), links};
    }

    // Loads, writes, evaluates and deletes the graph of a document; the number of nodes loaded.
    usize exercise(std::span<const u8> bytes) {
        qse::Reader r = qse::memory_reader(bytes);
        const qse::Value top = qse::read_value(&r);
        graph::Graph_Context* g = graph::load_graph(&r, top.is(qse::Value_Kind::Object) ? top.level : 1, &registry);
        const std::array<usize, 4> loaded = shape(g);
        const std::vector<u8> again = dump(g);
        graph::update_graph(g, 1.25);
        graph::delete_context(g);
        core::free_all_temp();
        // Whatever was loaded is a graph the loader reads back whole.
        graph::Graph_Context* h = load(again);
        EXPECT_EQ(shape(h), loaded);
        graph::delete_context(h);
        return loaded[0];
    }

private:
    core::Logger previous_logger_;
};

TEST_F(Fuzz_Test, EveryTruncationLoadsWhatPrecedesTheCut) {
    graph::Graph_Context* g = full_graph();
    const std::vector<u8> body = dump(g);
    graph::delete_context(g);
    usize previous = 0;
    for (usize len = 0; len <= body.size(); ++len) {
        const usize n = exercise(std::span(body.data(), len));
        // A longer prefix never holds fewer nodes: what can be read is read.
        EXPECT_GE(n, previous) << len;
        previous = n;
    }
    EXPECT_EQ(previous, 4u);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Fuzz_Test, MutatedBodiesNeverStopTheProgram) {
    graph::Graph_Context* g = full_graph();
    const std::vector<u8> body = dump(g);
    graph::delete_context(g);
    // Bytes that steer the reader: tags of containers, references, ends, errors and unknown tags.
    const u8 interesting[] = {0, 5, 9, 10, 14, 15, 16, 17, 18, 19, 0xFF};
    Rng rng{0x9E3779B97F4A7C15ull};
    for (int round = 0; round < 1500; ++round) {
        std::vector<u8> bytes = body;
        const usize edits = 1 + rng.below(6);
        for (usize e = 0; e < edits; ++e) {
            const usize at = rng.below(bytes.size());
            switch (rng.below(4)) {
            case 0: bytes[at] = static_cast<u8>(rng.next()); break;
            case 1: bytes[at] = interesting[rng.below(sizeof interesting)]; break;
            case 2: bytes[at] ^= static_cast<u8>(1u << rng.below(8)); break;
            default: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
        }
        exercise(bytes);
    }
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Fuzz_Test, RandomDocumentsNeverStopTheProgram) {
    Rng rng{12345};
    for (int round = 0; round < 500; ++round) {
        std::vector<u8> bytes(rng.below(300));
        for (u8& b : bytes) b = rng.below(3) == 0 ? static_cast<u8>(rng.next()) : static_cast<u8>(rng.below(20));
        if (!bytes.empty() && rng.below(2)) bytes[0] = 17;
        exercise(bytes);
    }
    EXPECT_TRUE(assertions().empty());
}

// Well-formed documents of random structure built from the words of graph bodies, so that the
// random choices reach the node, parameter, driver and link loaders.
TEST_F(Fuzz_Test, RandomStructuresFromBodyWordsNeverStopTheProgram) {
    const char* words[] = {"nodes", "groups", "notes", "type", "Node_Mixer", "Node_Lfo", "Node_Out", "Node_Bare", "id",
                           "label", "pos", "parameters", "name", "amount", "count", "tint", "blend", "title", "size",
                           "value", "bounds", "favorited", "has_pin_override", "automation", "lanes", "keys",
                           "loop_mode", "Loop", "disabled", "randomization", "modulation_bounds", "ranges", "links",
                           "from_pin", "to_pin", "to_node", "Out", "In", "Amount", "Base", "data", "seed", "preset",
                           "curve_datas", "falloff", "position", "tangent_left", "mode", "comment", "text"};
    const char* types[] = {"Node_Mixer", "Node_Lfo", "Node_Out", "Node_Bare", "Node_Gone"};
    Rng rng{777};
    usize nodes = 0;
    for (int round = 0; round < 1000; ++round) {
        B b;
        b.obj().key("nodes").arr();
        const usize count = 1 + rng.below(4);
        for (usize k = 0; k < count; ++k) {
            // Each node Object starts well; what follows is random.
            b.obj().key("type").str(types[rng.below(std::size(types))]);
            int depth = 1;
            const usize tokens = 10 + rng.below(120);
            for (usize t = 0; t < tokens; ++t) {
                switch (rng.below(12)) {
                case 0: b.obj(); ++depth; break;
                case 1: b.arr(); ++depth; break;
                case 2:
                    if (depth > 1) {
                        b.end();
                        --depth;
                    }
                    break;
                case 3: b.integer(static_cast<i64>(rng.below(4)) - 1 + (rng.below(2) ? 5 : 0)); break;
                case 4: b.num(static_cast<f64>(rng.below(9)) / 4 - 0.5); break;
                case 5: b.num2(static_cast<f64>(rng.below(5)) / 4, static_cast<f64>(rng.below(5)) / 4); break;
                case 6: b.boolean(rng.below(2) != 0); break;
                case 7: b.value(qse::Value::of_floats({0.5, 0.25, 0.75})); break;
                default: b.str(words[rng.below(std::size(words))]); break;
                }
            }
            while (depth-- > 0) b.end();
        }
        b.end().end();
        nodes += exercise(b.bytes());
    }
    // The documents do reach the node loader.
    EXPECT_GT(nodes, 100u);
    EXPECT_TRUE(assertions().empty());
}

}  // namespace
}  // namespace body_test
