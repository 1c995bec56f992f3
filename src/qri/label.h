#pragma once
// Debug labels of render objects, unique per text and object kind: a second object with the same
// text renames the first to "%s (0)" and is itself "%s (1)", and so on. Labels are created and
// destroyed with the context mutex held.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace qri {

struct Context;

// The public handle type an object is labelled under.
enum class Handle_Type : u8 {
    TEXTURE_1D,
    TEXTURE_2D,
    TEXTURE_3D,
    TEXTURE_CM,
    TIMER,
    TARGET,
    HEAP,
    PROGRAM,
    RECORDER,
    REPLAYER,
};

struct Label_Array;

struct Label_Key {
    std::string label;  // owned copy of the text
    Handle_Type kind = Handle_Type::TEXTURE_2D;
};

struct Label_Private {
    std::string content;  // the label as shown
    i64 index = 0;        // position in its array
    Label_Array* owner = nullptr;
    Context* ctx = nullptr;
};

struct Label_Array {
    std::vector<Label_Private*> labels;  // creation order
    Label_Key key;
};

// Map key viewing the text owned by its Label_Array.
struct Label_Key_View {
    std::string_view label;
    Handle_Type kind;
    bool operator==(const Label_Key_View&) const = default;
};

struct Label_Key_Hash {
    usize operator()(const Label_Key_View& k) const {
        return std::hash<std::string_view>{}(k.label) * 31u + static_cast<usize>(k.kind);
    }
};

using Label_Map = std::unordered_map<Label_Key_View, Label_Array*, Label_Key_Hash>;

// Takes a slot of the context's label pool; nil when it is full (the object then has no label).
// The caller holds the context mutex.
Label_Private* create_label(Context* ctx, std::string_view text, Handle_Type kind);

// Removes the label and renumbers the others of its text; nil is accepted. Caller holds the mutex.
void destroy_label(Label_Private* label);

// The label's text, empty for nil.
inline std::string_view label_text(const Label_Private* label) {
    return label ? std::string_view(label->content) : std::string_view();
}

}  // namespace qri
