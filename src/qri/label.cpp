/*
 * Hands out pool-backed labels and keeps the numbering of those that share a text and a kind. The
 * context's map leads from text and kind to an array of labels, and a label's index is its
 * position there, so creation appends and destruction closes the gap. An array is dropped together
 * with its last label.
 */
#include "qri/label.h"

#include <fmt/format.h>

#include <new>

#include "qri/context.h"

namespace qri {

static std::string numbered(std::string_view text, i64 index) { return fmt::format("{} ({})", text, index); }

Label_Private* create_label(Context* ctx, std::string_view text, Handle_Type kind) {
    void* slot = pool_allocate(&ctx->label_pool);
    if (!slot) return nullptr;
    auto* label = new (slot) Label_Private{};
    label->ctx = ctx;

    Label_Array* array = nullptr;
    try {
        auto found = ctx->labels.find(Label_Key_View{text, kind});
        if (found == ctx->labels.end()) {
            array = new Label_Array{};
            array->key.label = std::string(text);
            array->key.kind = kind;
            try {
                // The key must view the array's own copy of the text, since the caller's text may
                // be gone while the entry is still in the map.
                ctx->labels.emplace(Label_Key_View{array->key.label, kind}, array);
            } catch (...) {
                delete array;
                throw;
            }
            label->index = 0;
            label->owner = array;
            label->content = std::string(text);
        } else {
            array = found->second;
            label->index = (i64)array->labels.size();
            label->owner = array;
            // Only the second label renames the first; later ones find it numbered already.
            if (label->index == 1) array->labels[0]->content = numbered(text, 0);
            label->content = numbered(text, label->index);
        }
        array->labels.push_back(label);
    } catch (const std::bad_alloc&) {
        // Out of memory: the object simply has no label. Undo what this call changed.
        if (array) {
            if (label->index == 1) array->labels[0]->content = array->key.label;
            if (array->labels.empty()) {
                ctx->labels.erase(Label_Key_View{array->key.label, kind});
                delete array;
            }
        }
        label->~Label_Private();
        pool_free(&ctx->label_pool, slot);
        return nullptr;
    }
    return label;
}

void destroy_label(Label_Private* label) {
    if (!label) return;
    Context* ctx = label->ctx;
    Label_Array* array = label->owner;
    auto& labels = array->labels;
    labels.erase(labels.begin() + label->index);
    // With labels 0, 1 and 2, destroying 1 turns "x (2)" into "x (1)"; labels before the gap keep
    // their numbers.
    for (usize i = (usize)label->index; i < labels.size(); ++i) {
        labels[i]->index = (i64)i;
        labels[i]->content = numbered(array->key.label, (i64)i);
    }
    if (labels.size() == 1) {
        labels[0]->content = array->key.label;
    } else if (labels.empty()) {
        // The map key views text inside the array, so the entry goes before the array is deleted.
        ctx->labels.erase(Label_Key_View{array->key.label, array->key.kind});
        delete array;
    }
    label->~Label_Private();
    pool_free(&ctx->label_pool, label);
}

}  // namespace qri
