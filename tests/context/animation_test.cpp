/*
 * Checks the kit's time arithmetic, its curve interpolation and its take evaluator. Time and curve
 * tests build their values in place. The evaluator tests write an FBX text document with the
 * helpers of fbx_anim, which Kit_Scene feeds through Memory_Stream to the importer, and then put
 * an evaluator over the resulting scene. Nodes, stacks and curves are used as plain pointers, so
 * the Kit_Scene has to be declared before the evaluator and outlive it. Documents count time in
 * their own ticks, frame30 to a frame, while the kit's results are in ticks of 4,704,000 to a
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "context/kit/animation.h"
#include "fbx_anim_text.h"

namespace {

using namespace context::kit;

// A document held in memory behind the kit's stream.
class Memory_Stream : public FbxStream {
public:
    // Takes over the text and starts closed at position 0; the state turns to open only when Open
    // is called.
    explicit Memory_Stream(std::string text) : bytes_(std::move(text)) {}
    State GetState() override { return open_ ? State::Open : State::Closed; }
    // The assignment is also the result, so this always returns true. It does not rewind: the read
    // position stays where it was.
    bool Open(void*) override { return open_ = true; }
    // The flag is set to false and the negation turns that into true for success.
    bool Close() override { return !(open_ = false); }
    bool Flush() override { return true; }
    // The stream is read-only: every write reports -1 and leaves the text as it is.
    int Write(const void*, int) override { return -1; }
    // Copies at most what is left and returns that count, so a short count or 0 marks the end.
    // With 10 bytes held and the position at 8, a request for 4 copies 2 and the next one returns
    // 0. The size must not be negative, as it is converted to an unsigned count. The subtraction
    // cannot wrap, because Read and Seek both keep the position within the text.
    int Read(void* data, int size) override {
        const std::size_t count = std::min<std::size_t>(std::size_t(size), bytes_.size() - position_);
        std::memcpy(data, bytes_.data() + position_, count);
        position_ += count;
        return int(count);
    }
    int GetReaderID() const override { return 0; }
    int GetWriterID() const override { return -1; }
    // The target is clamped to the text, so seeking too far stops at an end and is no error. In a
    // text of 100 bytes, -20 from the end gives 80 and +50 from the end gives 100.
    void Seek(std::int64_t offset, Seek_Origin origin) override {
        const std::int64_t base = origin == Seek_Origin::End ? std::int64_t(bytes_.size())
                                  : origin == Seek_Origin::Current ? std::int64_t(position_) : 0;
        position_ = std::size_t(std::clamp<std::int64_t>(base + offset, 0, std::int64_t(bytes_.size())));
    }
    std::int64_t GetPosition() const override { return std::int64_t(position_); }
    // Goes through Seek so that the same clamping applies.
    void SetPosition(std::int64_t position) override { Seek(position, Seek_Origin::Begin); }
    int GetError() const override { return 0; }
    void ClearError() override {}

private:
    std::string bytes_;
    std::size_t position_ = 0;
    bool open_ = false;
};

// A kit scene read from a text document; null with the failure reported.
struct Kit_Scene {
    // Members are initialised in the order they are declared, so the manager must stay above the
    // scene that is created from it.
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    explicit Kit_Scene(const std::string& text) {
        // The stream lives only in this constructor. The importer that was given its address is
        // destroyed before the constructor ends, so it cannot outlast the stream.
        Memory_Stream stream(text);
        FbxImporter* importer = FbxImporter::Create(manager, "");
        const bool ok = importer->Initialize(&stream) && importer->Import(scene);
        // A failed import is reported, yet construction goes on and the scene pointer stays set. A
        // fatal ASSERT cannot be used in a constructor, because it returns from the function.
        EXPECT_TRUE(ok) << importer->GetStatus().GetErrorString();
        importer->Destroy();
    }
    ~Kit_Scene() { manager->Destroy(); }
    // Compares full names and returns the first match, or null if there is none. Some tests
    // dereference the result at once, so the name they ask for must exist in the document.
    const FbxNode* node(const char* name) const {
        for (int i = 0; i < scene->GetNodeCount(); i++)
            if (std::strcmp(scene->GetNode(i)->GetName(), name) == 0) return scene->GetNode(i);
        return nullptr;
    }
};

using namespace fbx_anim;

// The reference value for cubic spans, worked out apart from the kit's own evaluation. Slopes are
// per second, so they are scaled by the span length dt, while s runs from 0 at the left key to 1
// at the right. For v0 = 0, m0 = 0, v1 = 1, m1 = 2, dt = 1 and s = 0.5 it gives 0.5 * 1 - 0.125 *
// 2 = 0.25.
double hermite(double v0, double m0, double v1, double m1, double dt, double s) {
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * dt * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * dt * m1;
}

// The tolerance is absolute and applies to each of the 16 elements. A mismatch does not stop the
// loop, so all differing elements are listed.
void expect_matrix_near(const FbxAMatrix& a, const FbxAMatrix& b, double tolerance = 1e-9) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

// ---- Time --------------------------------------------------------------------------------------

TEST(Kit_Time, DocumentTicksFramesAndSeconds) {
    // One frame at 30 frames a second in document ticks is 4,704,000 kit ticks.
    EXPECT_EQ(FbxTime::from_document(frame30).Get(), 4704000);
    EXPECT_EQ(FbxTime::from_document(-frame30).Get(), -4704000);
    // A second is 46186158000 document ticks and 141,120,000 kit ticks. The ratio is not a whole
    // number, so the conversion cannot be a plain integer factor.
    EXPECT_EQ(FbxTime::from_document(46186158000).Get(), FbxTime::ticks_per_second);
    // Each length is the kit's ticks per second divided by the rate. NTSC runs at 30000 / 1001
    // frames a second, which gives 4704 * 1001 = 4708704; the custom rate 14112 gives 10000. The
    // custom rate is -1 wherever the mode does not use it.
    struct Case {
        FbxGlobalSettings::EMode mode;
        double custom;
        std::int64_t length;
    } cases[] = {
        {FbxGlobalSettings::eFrames30, -1, 4704000},       {FbxGlobalSettings::eFrames24, -1, 5880000},
        {FbxGlobalSettings::eNTSCFullFrame, -1, 4708704},  {FbxGlobalSettings::eFilmFullFrame, -1, 5885880},
        {FbxGlobalSettings::eFrames119dot88, -1, 1177176}, {FbxGlobalSettings::eCustom, 14112, 10000},
        {FbxGlobalSettings::eDefaultMode, -1, 4704000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(FbxTime::frame_length(c.mode, c.custom), c.length);
        // Seventeen and a half frames in: the count must come out as 17, so it rounds down, where
        // rounding to nearest could give 18.
        const FbxTime t(c.length * 17 + c.length / 2);
        EXPECT_EQ(t.GetFrameCount(c.mode, c.custom), 17);
        EXPECT_EQ(FbxTime::from_frame(17, c.mode, c.custom).Get(), 17 * c.length);
    }
    // Keys at frames 10 and 40 at 30 frames a second: the take's start and end in single precision.
    EXPECT_EQ(float(FbxTime::from_frame(10, FbxGlobalSettings::eFrames30).GetSecondDouble()), 0.33333334f);
    EXPECT_EQ(float(FbxTime::from_frame(40, FbxGlobalSettings::eFrames30).GetSecondDouble()), 1.3333334f);
    FbxTime half;
    half.SetSecondDouble(0.5);
    EXPECT_EQ(half.Get(), FbxTime::ticks_per_second / 2);
}

// ---- Curves ------------------------------------------------------------------------------------

TEST(Kit_Anim_Curve, InterpolationsBetweenKeys) {
    using Key = FbxAnimCurve::Key;
    auto seconds = [](double s) {
        FbxTime t;
        t.SetSecondDouble(s);
        return t;
    };
    FbxAnimCurve linear;
    linear.set_keys({Key{seconds(1), 2, FbxAnimCurve::eLinear}, Key{seconds(3), 6, FbxAnimCurve::eLinear}});
    EXPECT_DOUBLE_EQ(linear.Evaluate(seconds(0)), 2);  // before the first key
    // Three quarters of the way from second 1 to second 3: 2 + 0.75 * 4 = 5.
    EXPECT_DOUBLE_EQ(linear.Evaluate(seconds(2.5)), 5);
    EXPECT_DOUBLE_EQ(linear.Evaluate(seconds(9)), 6);  // after the last

    FbxAnimCurve constant;
    // The left key's flags decide how a span is interpolated. The last key's linear flag therefore
    // has no effect on the span before it.
    constant.set_keys({Key{seconds(0), 1, FbxAnimCurve::eConstant}, Key{seconds(1), 3, FbxAnimCurve::eConstant | 0x100},
                       Key{seconds(2), 7, FbxAnimCurve::eLinear}});
    EXPECT_DOUBLE_EQ(constant.Evaluate(seconds(0.9)), 1);  // holds the left value
    EXPECT_DOUBLE_EQ(constant.Evaluate(seconds(1.1)), 7);  // "next": takes the right value
    // Exactly on a key its own value counts, even though the span that starts there already takes
    // the next one.
    EXPECT_DOUBLE_EQ(constant.Evaluate(seconds(1)), 3);

    // Cubic with user slopes uses them; with auto slopes, the neighbours' (flat at the ends).
    FbxAnimCurve user;
    // Both slopes of the span sit on its left key: 3 leaving it and -2 arriving at the next key,
    // which gives none itself.
    user.set_keys({Key{seconds(1), 0, FbxAnimCurve::eCubic | FbxAnimCurve::eUser, 3, -2},
                   Key{seconds(3), 1, FbxAnimCurve::eCubic | FbxAnimCurve::eUser}});
    // Second 1.5 lies a quarter into a span of two seconds, hence dt = 2 and s = 0.25.
    EXPECT_NEAR(user.Evaluate(seconds(1.5)), hermite(0, 3, 1, -2, 2, 0.25), 1e-12);
    FbxAnimCurve automatic;
    // The slopes of 50 must be ignored, as stored slopes count only with the user flag. The middle
    // key gets the slope between its neighbours, (4 - 0) / (2 - 0) = 2, and the two end keys get
    // 0.
    automatic.set_keys({Key{seconds(0), 0, FbxAnimCurve::eCubic | FbxAnimCurve::eAuto, 50, 50},
                        Key{seconds(1), 1, FbxAnimCurve::eCubic | FbxAnimCurve::eTCB},
                        Key{seconds(2), 4, FbxAnimCurve::eCubic | FbxAnimCurve::eAuto}});
    EXPECT_NEAR(automatic.Evaluate(seconds(0.5)), hermite(0, 0, 1, 2, 1, 0.5), 1e-12);
    EXPECT_NEAR(automatic.Evaluate(seconds(1.25)), hermite(1, 2, 4, 0, 1, 0.25), 1e-12);

    FbxAnimCurve empty;
    // A curve without keys gives 0, so callers need no check of their own before evaluating.
    EXPECT_EQ(empty.Evaluate(seconds(1)), 0);
}

// ---- Takes and the evaluator -------------------------------------------------------------------

// Two takes over a parent turned 90° about Z with an animated child: take "Walk" drives the child's
// translation (X linear, Y constant shared attribute, Z cubic with user slopes) and leaves its
// rotation alone; take "Idle" (no local span) drives X only through a channel without a curve.
std::string two_takes() {
    // The last list of each curve says how many keys in a row share one attribute: {1, 2} for Y
    // gives the first flag to key 0 and the second to keys 1 and 2. Slopes come four to an
    // attribute, so Z's 3 and -2 belong to its first key. Walk spans frames 10 to 40, exactly one
    // second, which keeps the slopes easy to work with.
    const std::string objects =
        model(10, "Parent", "P: " + fbx_text::p3("Lcl Rotation", 0, 0, 90) + "\n") +
        model(11, "Child", "P: " + fbx_text::p3("Lcl Translation", 7, 8, 9) + "\nP: " + fbx_text::p3("Lcl Rotation", 30, 0, 0) + "\n") +
        stack(100, "Walk", 10 * frame30, 40 * frame30) + layer(200) +
        curve_node(300, "T", {{"X", 7}, {"Y", 8}, {"Z", 9}}) +
        curve(400, {double(10 * frame30), double(40 * frame30)}, {0, 3}, {4}, {0, 0, 0, 0}, {2}) +
        // Y: the first key constant, the next two share a linear attribute.
        curve(401, {double(10 * frame30), double(20 * frame30), double(40 * frame30)}, {2, 5, 11}, {2, 4},
              {0, 0, 0, 0, 0, 0, 0, 0}, {1, 2}) +
        curve(402, {double(10 * frame30), double(40 * frame30)}, {0, 1}, {8 | 0x400, 8 | 0x400}, {3, -2, 0, 0, 0, 0, 0, 0},
              {1, 1}) +
        "AnimationStack: 101, \"AnimStack::Idle\", \"\" {\n}\n" + layer(201) + curve_node(301, "T", {{"X", -4}});
    // Links run from child id to parent id, with a property name where one is driven. A curve node
    // needs two: one to its layer, which puts it in a take, and one to the property it moves. Node
    // 301 has no curve linked to it, so only its channel value of -4 remains.
    return document(objects, {{10, 0, ""}, {11, 10, ""}, {200, 100, ""}, {300, 200, ""}, {300, 11, "Lcl Translation"},
                              {400, 300, "d|X"}, {401, 300, "d|Y"}, {402, 300, "d|Z"}, {201, 101, ""}, {301, 201, ""},
                              {301, 11, "Lcl Translation"}});
}

TEST(Kit_Anim_Evaluator, TakesLayersCurveNodesAndCurves) {
    Kit_Scene kit(two_takes());
    FbxAnimEvaluator evaluator(*kit.scene);
    ASSERT_EQ(evaluator.GetStackCount(), 2);
    const FbxAnimStack* walk = evaluator.GetStack(0);
    EXPECT_STREQ(walk->GetName(), "Walk");
    EXPECT_EQ(walk->GetLocalTimeSpan().start.Get(), 10 * 4704000);
    EXPECT_EQ(walk->GetLocalTimeSpan().stop.Get(), 40 * 4704000);
    // A take without a local span has the document's default timeline.
    EXPECT_EQ(evaluator.GetStack(1)->GetLocalTimeSpan().start.Get(), 5 * 4704000);
    EXPECT_EQ(evaluator.GetStack(1)->GetLocalTimeSpan().stop.Get(), 20 * 4704000);

    // The counts are fatal checks because the lines after them index into the lists.
    ASSERT_EQ(walk->GetMemberCount(), 1);
    const FbxAnimLayer* base = walk->GetMember(0);
    ASSERT_EQ(base->GetCurveNodeCount(), 1);
    const FbxAnimCurveNode* t = base->GetCurveNode(0);
    ASSERT_EQ(t->GetChannelsCount(), 3);
    EXPECT_EQ(t->channel(1).name, "Y");
    // Compares addresses: the target must be the very node in the scene, not a copy with the same
    // name.
    EXPECT_EQ(t->target(), kit.node("Child"));
    EXPECT_EQ(t->target_property(), "Lcl Translation");
    ASSERT_EQ(t->GetCurveCount(0), 1);
    const FbxAnimCurve* x = t->GetCurve(0);
    // Frame counts round down, so a key that landed a single tick early in the conversion from
    // document ticks would show up as frame 9.
    EXPECT_EQ(x->KeyGetTime(0).GetFrameCount(FbxGlobalSettings::eFrames30), 10);
    EXPECT_EQ(x->KeyGetTime(x->KeyGetCount() - 1).GetFrameCount(FbxGlobalSettings::eFrames30), 40);
    // The shared attribute: key 0 constant, keys 1 and 2 linear.
    const FbxAnimCurve* y = t->GetCurve(1);
    ASSERT_EQ(y->KeyGetCount(), 3);
    EXPECT_EQ(y->key(0).flags, FbxAnimCurve::eConstant);
    EXPECT_EQ(y->key(1).flags, FbxAnimCurve::eLinear);
    EXPECT_EQ(y->key(2).flags, FbxAnimCurve::eLinear);
    // These are Z's first two slope numbers, and both are kept on the key that starts the span.
    EXPECT_EQ(t->GetCurve(2)->key(0).right_slope, 3);
    EXPECT_EQ(t->GetCurve(2)->key(0).next_left_slope, -2);
}

TEST(Kit_Anim_Evaluator, PropertiesAndGlobalTransformsAtTimes) {
    Kit_Scene kit(two_takes());
    FbxAnimEvaluator evaluator(*kit.scene);
    const FbxNode& child = *kit.node("Child");
    const FbxNode& parent = *kit.node("Parent");
    // Frame 25 is halfway between the keys at 10 and 40, so X is 1.5. For Y it lies a quarter of
    // the way from frame 20 to 40: 5 + 0.25 * 6 = 6.5.
    const FbxTime f25 = FbxTime::from_frame(25, FbxGlobalSettings::eFrames30);
    const FbxTime f15 = FbxTime::from_frame(15, FbxGlobalSettings::eFrames30);

    // The first take is current without being selected, and every value up to the switch below
    // comes from it.
    ASSERT_EQ(evaluator.GetCurrentAnimationStack(), evaluator.GetStack(0));
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Translation", 0, f25), 1.5);
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Translation", 1, f15), 2);   // constant
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Translation", 1, f25), 6.5);  // linear 5 → 11
    // The span lasts one second, so dt is 1, and z = 0.125 * 3 + 0.5 + 0.125 * 2 = 1.125.
    const double z = hermite(0, 3, 1, -2, 1, 0.5);
    EXPECT_NEAR(evaluator.GetPropertyValue(child, "Lcl Translation", 2, f25), z, 1e-9);
    // Not driven: the static value, then the fallback.
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Rotation", 0, f25), 30);
    // The document gives Child no such property, so the last argument comes back.
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Visibility", 0, f25, 0.75), 0.75);

    // The parent's rotation stands leftmost, then the child's sampled translation, then its static
    // rotation. Matrix products do not commute, so this order matters.
    const FbxAMatrix expected = FbxAMatrix::rotation(0, 0, 90) * FbxAMatrix::translation(1.5, 6.5, z) *
                                FbxAMatrix::rotation(30, 0, 0);
    expect_matrix_near(evaluator.GetNodeGlobalTransform(child, f25), expected);
    // No curve drives the parent, so its transform at any time equals the static one.
    expect_matrix_near(evaluator.GetNodeGlobalTransform(parent, f25), parent.EvaluateGlobalTransform());

    // The time validation clamps into the current take's span.
    EXPECT_EQ(evaluator.ValidateTime(FbxTime(0)).Get(), 10 * 4704000);
    EXPECT_EQ(evaluator.ValidateTime(FbxTime(99 * 4704000)).Get(), 40 * 4704000);
    EXPECT_EQ(evaluator.ValidateTime(f25), f25);

    // The second take: a channel without a curve gives its value; Y and Z are static again.
    EXPECT_FALSE(evaluator.SetCurrentAnimationStack(2));
    ASSERT_TRUE(evaluator.SetCurrentAnimationStack(1));
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Translation", 0, f25), -4);
    // The first take's curve must leave nothing behind: Y returns to the child's own 8.
    EXPECT_DOUBLE_EQ(evaluator.GetPropertyValue(child, "Lcl Translation", 1, f25), 8);
    expect_matrix_near(evaluator.GetNodeGlobalTransform(child, f25),
                       FbxAMatrix::rotation(0, 0, 90) * FbxAMatrix::translation(-4, 8, 9) * FbxAMatrix::rotation(30, 0, 0));
    // Clamping follows the selected take, so time 0 now moves to frame 5 instead of 10.
    EXPECT_EQ(evaluator.ValidateTime(FbxTime(0)).Get(), 5 * 4704000);
}

TEST(Kit_Anim_Evaluator, GlobalTransformsFollowTheAxisConversion) {
    // The same take in a Y-up document converted to Z up: every sampled transform carries the change
    // of basis, as the rest transforms do.
    const std::string objects = model(10, "Box", "P: " + fbx_text::p3("Lcl Rotation", 10, 20, 30) + "\n") +
                                stack(100, "Take", 0, 30 * frame30) + layer(200) +
                                curve_node(300, "T", {{"X", 0}, {"Y", 0}, {"Z", 0}}) +
                                curve(400, {0, double(30 * frame30)}, {0, 6}, {4}, {0, 0, 0, 0}, {2});
    // Only the Y channel has a curve, running from 0 to 6 over 30 frames; X and Z keep their
    // channel value of 0.
    Kit_Scene kit(document(objects, {{10, 0, ""}, {200, 100, ""}, {300, 200, ""}, {300, 10, "Lcl Translation"}, {400, 300, "d|Y"}},
                           6, 1));
    // The conversion is done before the evaluator is built, so this test says nothing about
    // converting a scene that already has one.
    FbxAxisSystem(FbxAxisSystem::eZAxis, -FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded).ConvertScene(kit.scene);
    FbxAnimEvaluator evaluator(*kit.scene);
    const FbxNode& box = *kit.node("Box");
    const FbxAMatrix& c = kit.scene->axis_conversion();
    // Guards the test itself: if the conversion were the identity, the comparison below would hold
    // even for an evaluator that ignored it.
    EXPECT_NE(c.m[1][1], 1);  // converted
    const FbxTime f10 = FbxTime::from_frame(10, FbxGlobalSettings::eFrames30);
    // Frame 10 is a third of the take, so Y is 6 / 3 = 2. The change of basis stands leftmost and
    // is applied once, over the whole local transform.
    expect_matrix_near(evaluator.GetNodeGlobalTransform(box, f10),
                       c * FbxAMatrix::translation(0, 2, 0) * FbxAMatrix::rotation(10, 20, 30));
    // At rest values the evaluator agrees with the scene's own global transform.
    expect_matrix_near(evaluator.GetNodeGlobalTransform(box, FbxTime(0)), box.EvaluateGlobalTransform());
}

}  // namespace
