#pragma once
// The kit's animation: the takes of a document (animation stacks) with their layers, curve nodes and
// curves, the kit's own time, and the evaluator that gives a node's transform or a property's value
// at a time in the current take.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "context/kit/scene.h"

namespace context::kit {

// The kit's time: 141,120,000 ticks a second, a count every usual frame rate divides.
class FbxTime {
public:
    static constexpr std::int64_t ticks_per_second = 141120000;

    constexpr FbxTime(std::int64_t ticks = 0) : ticks_(ticks) {}
    std::int64_t Get() const { return ticks_; }
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const { return double(ticks_) / double(ticks_per_second); }
    // A time as documents store it (46,186,158,000 ticks a second), rounded to the nearest kit tick.
    static FbxTime from_document(std::int64_t document_ticks);
    // The length of one frame in a time mode (the custom rate for eCustom), at least one tick.
    static std::int64_t frame_length(FbxGlobalSettings::EMode mode, double custom_rate = -1);
    // The frame number of this time in a mode: the time divided by the frame length, truncated.
    std::int64_t GetFrameCount(FbxGlobalSettings::EMode mode, double custom_rate = -1) const;
    // The start of a frame in a mode.
    static FbxTime from_frame(std::int64_t frame, FbxGlobalSettings::EMode mode, double custom_rate = -1);

    auto operator<=>(const FbxTime&) const = default;

private:
    std::int64_t ticks_;
};

struct FbxKitTimeSpan {
    FbxTime start;
    FbxTime stop;
};

// One curve: keys with times, values and the interpolation of the segment each key opens.
class FbxAnimCurve {
public:
    // The scene object it was read from (null for one built in code).
    const FbxObject* object() const { return object_; }
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    // Key attribute flags: the interpolation of the segment a key opens, the "next" variant of
    // constant interpolation, and the tangent modes of cubic keys.
    static constexpr int eConstant = 0x2, eLinear = 0x4, eCubic = 0x8;
    static constexpr int eConstantNext = 0x100;
    static constexpr int eAuto = 0x100, eTCB = 0x200, eUser = 0x400, eBreak = 0x800;
    struct Key {
        FbxTime time;
        double value = 0;
        int flags = eLinear;            // the document's key attribute flags
        double right_slope = 0;         // value per second leaving the key
        double next_left_slope = 0;     // value per second arriving at the next key
    };

    int KeyGetCount() const { return static_cast<int>(keys_.size()); }
    const Key& key(int index) const { return keys_[static_cast<std::size_t>(index)]; }
    FbxTime KeyGetTime(int index) const { return key(index).time; }
    double default_value() const { return default_; }
    // The value at a time: the first key's before it, the last key's after it; between keys by the
    // left key's interpolation: constant (the left value, or the right one with the "next" flag),
    // linear, or cubic Hermite. Cubic segments use the stored slopes for user and broken tangents and
    // slopes from the neighbouring keys (flat at the ends) for every other tangent mode. A curve
    // without keys gives its default.
    double Evaluate(FbxTime time) const;

    // Reads the keys of a curve record (KeyTime, KeyValueFloat and the shared key attributes).
    void read(const Record& record);
    // Sets the keys directly (for curves built in code).
    void set_keys(std::vector<Key> keys);

private:
    friend class FbxAnimEvaluator;
    const FbxObject* object_ = nullptr;
    std::vector<Key> keys_;
    double default_ = 0;
};

// A curve node: the animated channels of one property (e.g. "X", "Y", "Z" of "Lcl Translation",
// or "DeformPercent"), each with its static value and its curves.
class FbxAnimCurveNode {
public:
    // The scene object it was read from (null for one built in code).
    const FbxObject* object() const { return object_; }
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    struct Channel {
        std::string name;
        double value = 0;
        std::vector<const FbxAnimCurve*> curves;
    };
    int GetChannelsCount() const { return static_cast<int>(channels_.size()); }
    const Channel& channel(int index) const { return channels_[static_cast<std::size_t>(index)]; }
    int GetCurveCount(int channel) const;
    const FbxAnimCurve* GetCurve(int channel, int index = 0) const;
    // The object and property the node drives (null when it drives nothing).
    const FbxObject* target() const { return target_; }
    const std::string& target_property() const { return property_; }

private:
    friend class FbxAnimEvaluator;
    const FbxObject* object_ = nullptr;
    std::vector<Channel> channels_;
    const FbxObject* target_ = nullptr;
    std::string property_;
};

class FbxAnimLayer {
public:
    // The scene object it was read from (null for one built in code).
    const FbxObject* object() const { return object_; }
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    int GetCurveNodeCount() const { return static_cast<int>(curve_nodes_.size()); }
    const FbxAnimCurveNode* GetCurveNode(int index) const { return curve_nodes_[static_cast<std::size_t>(index)]; }

private:
    friend class FbxAnimEvaluator;
    const FbxObject* object_ = nullptr;
    std::vector<const FbxAnimCurveNode*> curve_nodes_;
};

// A take: its layers in connection order and its local time span.
class FbxAnimStack {
public:
    // The scene object it was read from (null for one built in code).
    const FbxObject* object() const { return object_; }
    const char* GetName() const { return object_ ? object_->GetName() : ""; }
    int GetMemberCount() const { return static_cast<int>(layers_.size()); }
    const FbxAnimLayer* GetMember(int index) const { return layers_[static_cast<std::size_t>(index)]; }
    const FbxKitTimeSpan& GetLocalTimeSpan() const { return local_span_; }

private:
    friend class FbxAnimEvaluator;
    const FbxObject* object_ = nullptr;
    std::vector<const FbxAnimLayer*> layers_;
    FbxKitTimeSpan local_span_;
};

// The takes of a scene and their evaluation. Built once from an imported scene (its objects and
// connections); the scene must outlive it. One take is current (the first, when there is one);
// every evaluation is in the current take.
class FbxAnimEvaluator {
public:
    explicit FbxAnimEvaluator(const FbxScene& scene);
    FbxAnimEvaluator(const FbxAnimEvaluator&) = delete;
    FbxAnimEvaluator& operator=(const FbxAnimEvaluator&) = delete;

    int GetStackCount() const { return static_cast<int>(stacks_.size()); }
    const FbxAnimStack* GetStack(int index) const;
    // Makes a take current; false (and nothing changes) for an index out of range.
    bool SetCurrentAnimationStack(int index);
    const FbxAnimStack* GetCurrentAnimationStack() const { return GetStack(current_); }

    // A time clamped into the current take's local span (unchanged without a take).
    FbxTime ValidateTime(FbxTime time) const;

    // Component `component` of a property of an object at a time: from the current take's first
    // layer whose curve node drives the property (its channel's first curve, else the channel's
    // value), else the property's static value, else the fallback.
    double GetPropertyValue(const FbxObject& object, const char* property, int component, FbxTime time,
                            double fallback = 0) const;
    // A node's transform properties at a time (static values where nothing drives them).
    Transform_Properties transform_properties(const FbxNode& node, FbxTime time) const;
    FbxAMatrix GetNodeLocalTransform(const FbxNode& node, FbxTime time) const;
    // A node's global transform at a time, in the scene's axis system (after its conversions).
    FbxAMatrix GetNodeGlobalTransform(const FbxNode& node, FbxTime time) const;

private:
    const FbxAnimCurveNode* driver(const FbxObject& object, const std::string& property) const;

    // What sampling a node needs again and again, kept for the current take: its transform properties
    // at rest, the curve node driving each of the nine animatable ones (null: none) and, when none is
    // driven, its local matrix. Looking the properties up by name on every sample was most of the work.
    struct Node_Samples {
        Transform_Properties rest;
        std::array<const FbxAnimCurveNode*, 9> drivers{};
        bool driven = false;
        FbxAMatrix local;
    };
    const Node_Samples& node_samples(const FbxNode& node) const;
    mutable std::unordered_map<const FbxNode*, Node_Samples> node_samples_;

    const FbxScene& scene_;
    std::vector<std::unique_ptr<FbxAnimCurve>> curves_;
    std::vector<std::unique_ptr<FbxAnimCurveNode>> curve_nodes_;
    std::vector<std::unique_ptr<FbxAnimLayer>> layers_;
    std::vector<std::unique_ptr<FbxAnimStack>> owned_stacks_;
    std::vector<const FbxAnimStack*> stacks_;
    int current_ = 0;
    // Per layer: (object, property) → curve node (the first connected wins).
    std::map<const FbxAnimLayer*, std::map<std::pair<const FbxObject*, std::string>, const FbxAnimCurveNode*>> drivers_;
};

}  // namespace context::kit
