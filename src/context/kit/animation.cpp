// The kit's takes, curves and evaluator.
#include "context/kit/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace context::kit {

namespace {

using i64 = std::int64_t;

// Seconds as kit ticks, rounded, within what an int64 holds.
i64 seconds_to_ticks(double seconds) {
    const double ticks = std::round(seconds * double(FbxTime::ticks_per_second));
    // Written as a negated comparison so that NaN lands here too and becomes 0. The limits lie
    // just inside the int64 range, since casting a double beyond it is undefined.
    if (!(ticks > -9.2e18)) return ticks != ticks ? 0 : std::numeric_limits<i64>::min();
    if (!(ticks < 9.2e18)) return std::numeric_limits<i64>::max();
    return static_cast<i64>(ticks);
}

}  // namespace

// ---- Time --------------------------------------------------------------------------------------

void FbxTime::SetSecondDouble(double seconds) { ticks_ = seconds_to_ticks(seconds); }

FbxTime FbxTime::from_document(i64 document_ticks) {
    // ticks × 141,120,000 / 46,186,158,000 in 128 bits, rounded half away from zero.
    const __int128 scaled = __int128(document_ticks) * ticks_per_second;
    // Two constants share this name: the unqualified one above belongs to FbxTime, while the
    // qualified one is the document's rate. One second, 46,186,158,000 document ticks, becomes
    // 141,120,000.
    const __int128 den = context::kit::ticks_per_second;
    // Integer division cuts toward zero, so adding half the divisor rounds only positive numbers
    // correctly; negative ones are negated, rounded and negated back.
    const __int128 q = scaled >= 0 ? (scaled + den / 2) / den : -((-scaled + den / 2) / den);
    return FbxTime(static_cast<i64>(q));
}

// Ticks per frame: 4,704,000 at 30 frames per second. A rate that is zero, negative or not finite
// falls back to 30, and the result is at least 1 because GetFrameCount divides by it.
i64 FbxTime::frame_length(FbxGlobalSettings::EMode mode, double custom_rate) {
    const double rate = FbxGlobalSettings::frame_rate(mode, custom_rate);
    if (!(rate > 0) || !std::isfinite(rate)) return ticks_per_second / 30;
    const double length = std::round(double(ticks_per_second) / rate);
    return length < 1 ? 1 : static_cast<i64>(length);
}

i64 FbxTime::GetFrameCount(FbxGlobalSettings::EMode mode, double custom_rate) const {
    // Cuts toward zero: 10,000,000 ticks at 30 frames per second are frame 2.
    return ticks_ / frame_length(mode, custom_rate);
}

FbxTime FbxTime::from_frame(i64 frame, FbxGlobalSettings::EMode mode, double custom_rate) {
    // The wide product cannot overflow, and the clamp makes extreme frame numbers stop at the ends
    // of the int64 range instead of wrapping.
    const __int128 ticks = __int128(frame) * frame_length(mode, custom_rate);
    const __int128 top = std::numeric_limits<i64>::max(), bottom = std::numeric_limits<i64>::min();
    return FbxTime(static_cast<i64>(std::clamp(ticks, bottom, top)));
}

// ---- Curves ------------------------------------------------------------------------------------

void FbxAnimCurve::set_keys(std::vector<Key> keys) {
    keys_ = std::move(keys);
    // Evaluate searches by bisection and needs the keys in time order. The sort is stable, so keys
    // with equal times keep the order they were given in.
    std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// Reads the default first, then the keys. When times or values are missing the curve is left
// without keys, and Evaluate returns the default at any time.
void FbxAnimCurve::read(const Record& record) {
    keys_.clear();
    if (const Record* d = record.find("Default"); d && !d->properties.empty()) default_ = d->properties[0].as_real();
    auto array = [&](const char* name) -> const Property* {
        const Record* r = record.find(name);
        return r && !r->properties.empty() && r->properties[0].is_array() ? &r->properties[0] : nullptr;
    };
    const Property* times = array("KeyTime");
    const Property* values = array("KeyValueFloat");
    if (!values) values = array("KeyValueDouble");
    if (!times || !values) return;
    const std::vector<i64> t = times->as_integers();
    const std::vector<double> v = values->as_reals();
    // Arrays of unequal length are cut to the shorter one, so each key has both a time and a
    // value.
    const std::size_t count = std::min(t.size(), v.size());
    std::vector<i64> flags;
    std::vector<double> data;
    std::vector<i64> refs;
    if (const Property* p = array("KeyAttrFlags")) flags = p->as_integers();
    if (const Property* p = array("KeyAttrDataFloat")) data = p->as_reals();
    if (const Property* p = array("KeyAttrRefCount")) refs = p->as_integers();

    std::vector<Key> keys(count);
    // Attribute a covers the next refs[a] keys; keys past the last attribute keep the last one.
    std::size_t attribute = 0, used = 0;
    // With reference counts 2 and 3, keys 0 and 1 use attribute 0 and keys 2 to 4 use attribute 1.
    // The inner loop can step several times, because an attribute with a count of zero or less
    // covers no key.
    for (std::size_t k = 0; k < count; k++) {
        Key& key = keys[k];
        key.time = FbxTime::from_document(t[k]);
        key.value = v[k];
        while (attribute < refs.size() && used >= std::size_t(std::max<i64>(refs[attribute], 0))) {
            if (attribute + 1 >= refs.size() || attribute + 1 >= flags.size()) break;
            attribute++;
            used = 0;
        }
        if (attribute < flags.size()) key.flags = static_cast<int>(flags[attribute]);
        // Each attribute owns four consecutive numbers, of which the first two are the slopes
        // leaving this key and arriving at the next. A short array leaves the slopes as the key
        // was created.
        if (4 * attribute + 1 < data.size()) {
            key.right_slope = data[4 * attribute];
            key.next_left_slope = data[4 * attribute + 1];
        }
        used++;
    }
    set_keys(std::move(keys));
}

// Holds the first and last values outside the keys. Between keys, the flags of the key at the left
// end of the segment decide whether it is constant, linear or cubic.
double FbxAnimCurve::Evaluate(FbxTime time) const {
    if (keys_.empty()) return default_;
    if (time <= keys_.front().time) return keys_.front().value;
    if (time >= keys_.back().time) return keys_.back().value;
    // The segment [i, i + 1] holding the time.
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), time,
                                        [](FbxTime t, const Key& key) { return t < key.time; });
    // The time lies strictly between the first and last keys here, so the search finds neither the
    // beginning nor the end, and both i and i + 1 are valid. Among keys with equal times, i is the
    // last one.
    const std::size_t i = std::size_t(after - keys_.begin()) - 1;
    const Key& a = keys_[i];
    const Key& b = keys_[i + 1];
    // An exact hit must return before the flags are looked at: a segment that takes the next key's
    // value would otherwise give that value on its own starting key.
    if (time == a.time) return a.value;
    if (a.flags & eConstant) return (a.flags & eConstantNext) ? b.value : a.value;
    const double dt = (b.time.GetSecondDouble() - a.time.GetSecondDouble());
    // Position within the segment, from 0 to 1. The division is sound because the two key times
    // differ: one lies before the time asked for and the other after it.
    const double s = (time.GetSecondDouble() - a.time.GetSecondDouble()) / dt;
    if (!(a.flags & eCubic)) return a.value + (b.value - a.value) * s;

    double m0, m1;
    // Stored slopes count only when the key is marked as user-set or broken; otherwise both slopes
    // are derived from the neighbouring keys.
    if (a.flags & (eUser | eBreak)) {
        m0 = a.right_slope;
        m1 = a.next_left_slope;
    } else {
        // Slopes from the neighbours, flat at the curve's ends.
        auto slope = [&](std::size_t k) {
            if (k == 0 || k + 1 >= keys_.size()) return 0.0;
            // The slope is that of the line through the two neighbours, in value per second.
            // Neighbours of 0 at 0 s and 4 at 2 s give 2, whatever the key between them holds.
            const double span = keys_[k + 1].time.GetSecondDouble() - keys_[k - 1].time.GetSecondDouble();
            return span > 0 ? (keys_[k + 1].value - keys_[k - 1].value) / span : 0.0;
        };
        m0 = slope(i);
        m1 = slope(i + 1);
    }
    const double s2 = s * s, s3 = s2 * s;
    // Cubic Hermite form: it yields a.value at s = 0 and b.value at s = 1. The slopes are per
    // second, so dt converts them to the segment's length. Going from 0 to 1 with flat slopes, s =
    // 0.25 gives 0.15625.
    return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * m0 + (-2 * s3 + 3 * s2) * b.value +
           (s3 - s2) * dt * m1;
}

// A channel out of range has zero curves, and GetCurve relies on this to reject bad channels
// through the index test alone.
int FbxAnimCurveNode::GetCurveCount(int channel) const {
    return channel >= 0 && channel < GetChannelsCount() ? static_cast<int>(channels_[std::size_t(channel)].curves.size()) : 0;
}

const FbxAnimCurve* FbxAnimCurveNode::GetCurve(int channel, int index) const {
    if (index < 0 || index >= GetCurveCount(channel)) return nullptr;
    return channels_[std::size_t(channel)].curves[std::size_t(index)];
}

// ---- Evaluator ---------------------------------------------------------------------------------

FbxAnimEvaluator::FbxAnimEvaluator(const FbxScene& scene) : scene_(scene) {
    // These maps live only during construction. The first pass creates an entry for each animation
    // object; the second uses the maps to tell what each end of a connection is. Connections can
    // name objects in any order, so all objects must exist first.
    std::unordered_map<const FbxObject*, FbxAnimStack*> stacks;
    std::unordered_map<const FbxObject*, FbxAnimLayer*> layers;
    std::unordered_map<const FbxObject*, FbxAnimCurveNode*> nodes;
    std::unordered_map<const FbxObject*, FbxAnimCurve*> curves;
    const FbxGlobalSettings& settings = scene.GetGlobalSettings();

    if (const Record* objects = scene.document().root.find("Objects"))
        for (const Record& record : objects->children) {
            if (record.properties.empty() || record.properties[0].is_text() || record.properties[0].is_array()) continue;
            const FbxObject* object = scene.FindObject(record.properties[0].as_integer());
            if (!object || object->GetRecord() != &record) continue;  // a duplicate id: the first stands
            const std::string& kind = object->GetClassName();
            if (kind == "AnimationStack") {
                auto stack = std::make_unique<FbxAnimStack>();
                stack->object_ = object;
                // The local span, else the reference span, else the document's default timeline.
                const FbxTimeSpan& timeline = settings.GetTimelineDefaultTimeSpan();
                // A number that is missing in both properties falls back to the timeline, and one
                // that is NaN or too large for an int64 becomes 0.
                auto span_time = [&](const char* name, const char* other, i64 fallback) {
                    const FbxProperty* p = object->FindProperty(name);
                    if (!p || p->numbers.empty()) p = object->FindProperty(other);
                    const double v = p && !p->numbers.empty() ? p->numbers[0] : double(fallback);
                    return FbxTime::from_document(v > -9.2e18 && v < 9.2e18 ? static_cast<i64>(v) : 0);
                };
                stack->local_span_ = {span_time("LocalStart", "ReferenceStart", timeline.start),
                                      span_time("LocalStop", "ReferenceStop", timeline.stop)};
                // The maps and lists hold plain pointers. They stay valid because each object sits
                // in its own allocation, which does not move when the owning vector grows.
                stacks[object] = stack.get();
                stacks_.push_back(stack.get());
                owned_stacks_.push_back(std::move(stack));
            } else if (kind == "AnimationLayer") {
                auto layer = std::make_unique<FbxAnimLayer>();
                layer->object_ = object;
                layers[object] = layer.get();
                layers_.push_back(std::move(layer));
            } else if (kind == "AnimationCurveNode") {
                auto node = std::make_unique<FbxAnimCurveNode>();
                node->object_ = object;
                if (const Record* block = record.find("Properties70"))
                    for (const Record& p : block->children) {
                        if (p.name != "P" || p.properties.empty() || !p.properties[0].is_text()) continue;
                        const std::string& name = p.properties[0].text;
                        if (name.size() < 3 || name.compare(0, 2, "d|") != 0) continue;
                        // The order in which channels are read here is their component number:
                        // GetPropertyValue and transform_properties address them by position, with
                        // the first as x.
                        FbxAnimCurveNode::Channel& channel = node->channels_.emplace_back();
                        channel.name = name.substr(2);
                        // The value follows four leading entries of the record. It is what the
                        // channel yields when no curve is connected to it.
                        if (p.properties.size() > 4 && !p.properties[4].is_text() && !p.properties[4].is_array())
                            channel.value = p.properties[4].as_real();
                    }
                nodes[object] = node.get();
                curve_nodes_.push_back(std::move(node));
            } else if (kind == "AnimationCurve") {
                auto curve = std::make_unique<FbxAnimCurve>();
                curve->object_ = object;
                curve->read(record);
                curves[object] = curve.get();
                curves_.push_back(std::move(curve));
            }
        }

    // Connections in document order: layers into stacks, curve nodes into layers and onto the
    // properties they drive, curves onto the channels of curve nodes.
    for (const FbxConnection& c : scene.connections()) {
        const FbxObject* child = c.child == 0 ? nullptr : scene.FindObject(c.child);
        const FbxObject* parent = scene.FindObject(c.parent);
        if (!child || !parent) continue;
        if (auto layer = layers.find(child); layer != layers.end()) {
            if (auto stack = stacks.find(parent); stack != stacks.end() && c.kind == "OO") {
                auto& list = stack->second->layers_;
                // A repeated connection adds nothing. The list order matters, because driver asks
                // the layers from first to last.
                if (std::find(list.begin(), list.end(), layer->second) == list.end()) list.push_back(layer->second);
            }
        } else if (auto node = nodes.find(child); node != nodes.end()) {
            if (auto layer = layers.find(parent); layer != layers.end()) {
                auto& list = layer->second->curve_nodes_;
                // A curve node usually has two connections, one to its layer and one to the
                // property it drives; the kind of parent tells them apart.
                if (std::find(list.begin(), list.end(), node->second) == list.end()) list.push_back(node->second);
            } else if (c.kind == "OP" && !c.property.empty() && !node->second->target_) {
                // The first property stands: once a target is set, later connections to other
                // properties are ignored.
                node->second->target_ = parent;
                node->second->property_ = c.property;
            }
        } else if (auto curve = curves.find(child); curve != curves.end()) {
            auto target = nodes.find(parent);
            if (target == nodes.end() || c.kind != "OP") continue;
            // "d|X" names channel "X".
            const std::string name = c.property.compare(0, 2, "d|") == 0 ? c.property.substr(2) : c.property;
            for (FbxAnimCurveNode::Channel& channel : target->second->channels_)
                if (channel.name == name) {
                    channel.curves.push_back(curve->second);
                    break;
                }
        }
    }
    // The lookup tables come last, because a curve node may join its layer before the connection
    // that gives it a target. If two nodes of a layer drive the same property, emplace keeps the
    // first.
    for (const auto& layer : layers_) {
        auto& map = drivers_[layer.get()];
        for (const FbxAnimCurveNode* node : layer->curve_nodes_)
            if (node->target_) map.emplace(std::make_pair(node->target_, node->property_), node);
    }
}

const FbxAnimStack* FbxAnimEvaluator::GetStack(int index) const {
    return index >= 0 && index < GetStackCount() ? stacks_[std::size_t(index)] : nullptr;
}

bool FbxAnimEvaluator::SetCurrentAnimationStack(int index) {
    if (!GetStack(index)) return false;
    // The cached samples hold the drivers found for the old stack, so they must go when the stack
    // changes. An invalid index returns earlier and leaves both stack and cache alone.
    if (index != current_) node_samples_.clear();
    current_ = index;
    return true;
}

FbxTime FbxAnimEvaluator::ValidateTime(FbxTime time) const {
    const FbxAnimStack* stack = GetCurrentAnimationStack();
    if (!stack) return time;
    FbxTime start = stack->local_span_.start, stop = stack->local_span_.stop;
    // A document may give the span backwards, and clamp requires its lower bound not to exceed the
    // upper.
    if (stop < start) std::swap(start, stop);
    return std::clamp(time, start, stop);
}

const FbxAnimCurveNode* FbxAnimEvaluator::driver(const FbxObject& object, const std::string& property) const {
    const FbxAnimStack* stack = GetCurrentAnimationStack();
    if (!stack) return nullptr;
    const auto key = std::make_pair(&object, property);
    // The first layer that drives the property wins; layers are not blended.
    for (const FbxAnimLayer* layer : stack->layers_) {
        const auto map = drivers_.find(layer);
        if (map == drivers_.end()) continue;
        if (const auto found = map->second.find(key); found != map->second.end()) return found->second;
    }
    return nullptr;
}

double FbxAnimEvaluator::GetPropertyValue(const FbxObject& object, const char* property, int component, FbxTime time,
                                          double fallback) const {
    // The value comes from the first of these that exists: the channel's curve, the channel's own
    // value, the property stored on the object, the fallback.
    if (const FbxAnimCurveNode* node = driver(object, property); node && component >= 0 && component < node->GetChannelsCount()) {
        if (const FbxAnimCurve* curve = node->GetCurve(component)) return curve->Evaluate(time);
        return node->channel(component).value;
    }
    const FbxProperty* p = object.FindProperty(property);
    return p ? p->number(std::size_t(std::max(component, 0)), fallback) : fallback;
}

namespace {

// The animatable transform properties, in the order they are applied to a node's properties.
constexpr const char* ANIMATED_TRANSFORM_PROPERTIES[9] = {"Lcl Translation", "Lcl Rotation",   "Lcl Scaling",
                                                          "PreRotation",     "PostRotation",   "RotationOffset",
                                                          "RotationPivot",   "ScalingOffset",  "ScalingPivot"};

// The fields stand in the same order as ANIMATED_TRANSFORM_PROPERTIES, and the two lists must
// change together. The index is not checked and has to be below 9.
std::array<double, 3>* animated_property(Transform_Properties& p, std::size_t index) {
    std::array<double, 3>* fields[9] = {&p.translation,     &p.rotation,       &p.scaling,
                                        &p.pre_rotation,    &p.post_rotation,  &p.rotation_offset,
                                        &p.rotation_pivot,  &p.scaling_offset, &p.scaling_pivot};
    return fields[index];
}

}  // namespace

// Looks up the rest values and the nine drivers once per node and keeps them, so evaluating many
// times does not repeat the string lookups. The cache is filled from a const method and holds for
// the current stack only.
const FbxAnimEvaluator::Node_Samples& FbxAnimEvaluator::node_samples(const FbxNode& node) const {
    if (const auto found = node_samples_.find(&node); found != node_samples_.end()) return found->second;
    Node_Samples samples;
    samples.rest = node.transform_properties();
    for (std::size_t i = 0; i < 9; i++) {
        samples.drivers[i] = driver(node, ANIMATED_TRANSFORM_PROPERTIES[i]);
        samples.driven = samples.driven || samples.drivers[i];
    }
    // Only an undriven node has a fixed local matrix. For a driven one this field is not
    // meaningful, so readers must test driven first.
    if (!samples.driven) samples.local = samples.rest.matrix();
    return node_samples_.emplace(&node, samples).first->second;
}

Transform_Properties FbxAnimEvaluator::transform_properties(const FbxNode& node, FbxTime time) const {
    const Node_Samples& samples = node_samples(node);
    // Starts from the rest values, so a property without a driver, or a component its driver has
    // no channel for, keeps them.
    Transform_Properties p = samples.rest;
    // Each component of a driven property from its channel: the channel's first curve, else its value.
    for (std::size_t i = 0; i < 9; i++) {
        const FbxAnimCurveNode* driving = samples.drivers[i];
        if (!driving) continue;
        std::array<double, 3>& value = *animated_property(p, i);
        for (int k = 0; k < 3 && k < driving->GetChannelsCount(); k++) {
            const FbxAnimCurve* curve = driving->GetCurve(k);
            value[std::size_t(k)] = curve ? curve->Evaluate(time) : driving->channel(k).value;
        }
    }
    return p;
}

FbxAMatrix FbxAnimEvaluator::GetNodeLocalTransform(const FbxNode& node, FbxTime time) const {
    const Node_Samples& samples = node_samples(node);
    return samples.driven ? transform_properties(node, time).matrix() : samples.local;
}

FbxAMatrix FbxAnimEvaluator::GetNodeGlobalTransform(const FbxNode& node, FbxTime time) const {
    // The root stands for the document's frame and stays the identity.
    if (&node == scene_.GetRootNode()) return FbxAMatrix{};
    // Ancestors multiply from the left, so a point passes through the node first and its topmost
    // ancestor last. For a node C under B under the root the result is the axis conversion times B
    // times C; the root is left out and the conversion is applied once, at the end.
    FbxAMatrix global = GetNodeLocalTransform(node, time);
    for (const FbxNode* up = node.GetParent(); up && up != scene_.GetRootNode(); up = up->GetParent())
        global = GetNodeLocalTransform(*up, time) * global;
    return scene_.axis_conversion() * global;
}

}  // namespace context::kit
