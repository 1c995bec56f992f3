#pragma once
// Small text FBX documents with takes: models, animation stacks, layers, curve nodes and curves, and
// connections both object to object and object to property.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fbx_text.h"

namespace fbx_anim {

// Document time of a frame at 30 frames a second.
constexpr std::int64_t frame30 = 46186158000 / 30;

using fbx_text::list;

inline std::string model(std::int64_t id, const std::string& name, const std::string& properties = {},
                         const std::string& kind = "Null") {
    return "Model: " + std::to_string(id) + ", \"Model::" + name + "\", \"" + kind + "\" {\nProperties70: {\n" + properties + "}\n}\n";
}

inline std::string stack(std::int64_t id, const std::string& name, std::int64_t start, std::int64_t stop) {
    return "AnimationStack: " + std::to_string(id) + ", \"AnimStack::" + name + "\", \"\" {\nProperties70: {\n" +
           "P: \"LocalStart\", \"KTime\", \"Time\", \"\"," + std::to_string(start) + "\n" +
           "P: \"LocalStop\", \"KTime\", \"Time\", \"\"," + std::to_string(stop) + "\n}\n}\n";
}

inline std::string layer(std::int64_t id) { return "AnimationLayer: " + std::to_string(id) + ", \"AnimLayer::Base\", \"\" {\n}\n"; }

inline std::string curve_node(std::int64_t id, const std::string& name, const std::vector<std::pair<std::string, double>>& channels) {
    std::string out = "AnimationCurveNode: " + std::to_string(id) + ", \"AnimCurveNode::" + name + "\", \"\" {\nProperties70: {\n";
    for (const auto& [channel, value] : channels)
        out += "P: \"d|" + channel + "\", \"Number\", \"\", \"A\"," + list({value}) + "\n";
    return out + "}\n}\n";
}

// A curve with keys at document times and its key attributes: flags, four data values each (the
// slopes first) and how many keys each covers.
inline std::string curve(std::int64_t id, const std::vector<double>& times, const std::vector<double>& values,
                  const std::vector<double>& flags, const std::vector<double>& data, const std::vector<double>& refs) {
    std::string out = "AnimationCurve: " + std::to_string(id) + ", \"AnimCurve::\", \"\" {\nDefault: 0\nKeyVer: 4009\n";
    out += fbx_text::array("KeyTime", times) + fbx_text::array("KeyValueFloat", values);
    out += fbx_text::array("KeyAttrFlags", flags) + fbx_text::array("KeyAttrDataFloat", data);
    out += fbx_text::array("KeyAttrRefCount", refs);
    return out + "}\n";
}

struct Link {
    std::int64_t child, parent;
    std::string property;
};

// A document with the given time mode (6: 30 frames a second) and up axis (2: Z up, -Y front; 1: Y up,
// Z front); its default timeline runs from frame 5 to frame 20 at 30 frames a second.
inline std::string document(const std::string& objects, const std::vector<Link>& links, int time_mode = 6, int up_axis = 2,
                            double unit_cm = 100) {
    std::string out = "; FBX 7.4.0 project file\nFBXHeaderExtension: {\nFBXVersion: 7400\n}\n";
    out += "GlobalSettings: {\nProperties70: {\n";
    out += "P: \"UpAxis\", \"int\", \"Integer\", \"\"," + std::to_string(up_axis) + "\n";
    out += "P: \"FrontAxis\", \"int\", \"Integer\", \"\"," + std::to_string(up_axis == 2 ? 1 : 2) + "\n";
    out += "P: \"FrontAxisSign\", \"int\", \"Integer\", \"\"," + std::string(up_axis == 2 ? "-1" : "1") + "\n";
    out += "P: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + list({unit_cm}) + "\n";
    out += "P: \"TimeMode\", \"enum\", \"\", \"\"," + std::to_string(time_mode) + "\n";
    out += "P: \"TimeSpanStart\", \"KTime\", \"Time\", \"\"," + std::to_string(5 * frame30) + "\n";
    out += "P: \"TimeSpanStop\", \"KTime\", \"Time\", \"\"," + std::to_string(20 * frame30) + "\n";
    out += "}\n}\nObjects: {\n" + objects + "}\nConnections: {\n";
    for (const Link& l : links) {
        if (l.property.empty())
            out += "C: \"OO\"," + std::to_string(l.child) + "," + std::to_string(l.parent) + "\n";
        else
            out += "C: \"OP\"," + std::to_string(l.child) + "," + std::to_string(l.parent) + ", \"" + l.property + "\"\n";
    }
    return out + "}\n";
}

}  // namespace fbx_anim
