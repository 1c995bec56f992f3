#pragma once
// Small text FBX documents written in tests: Z up, -Y front (the bridge's own axes, so nothing is
// converted), a unit given in centimetres, and objects and connections as the test writes them.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace fbx_text {

inline std::string list(const std::vector<double>& values) {
    std::ostringstream out;
    out.precision(17);
    for (std::size_t k = 0; k < values.size(); k++) out << (k ? "," : "") << values[k];
    return out.str();
}

inline std::string array(const char* name, const std::vector<double>& values) {
    return std::string(name) + ": *" + std::to_string(values.size()) + " {\n a: " + list(values) + "\n}\n";
}

// A layer element record: kind is "Normal", "Tangent", "Binormal", "Color" or "UV"; an empty index
// list writes none.
inline std::string element(const std::string& kind, int layer, const std::string& mapping, const std::string& reference,
                           const std::vector<double>& values, const std::vector<double>& indices = {}) {
    const std::string value_name = kind == "Color" ? "Colors" : kind == "UV" ? "UV" : kind + "s";
    const std::string index_name = kind == "Color" ? "ColorIndex" : kind == "UV" ? "UVIndex" : kind + "sIndex";
    std::string out = "LayerElement" + kind + ": " + std::to_string(layer) + " {\n";
    out += "MappingInformationType: \"" + mapping + "\"\nReferenceInformationType: \"" + reference + "\"\n";
    out += array(value_name.c_str(), values);
    if (!indices.empty()) out += array(index_name.c_str(), indices);
    return out + "}\n";
}

inline std::string mesh(std::int64_t id, const std::string& name, const std::vector<double>& points,
                        const std::vector<double>& polygons, const std::string& elements = {}) {
    return "Geometry: " + std::to_string(id) + ", \"Geometry::" + name + "\", \"Mesh\" {\n" +
           array("Vertices", points) + array("PolygonVertexIndex", polygons) + elements + "}\n";
}

// A model with properties given as lines "P: ..." (without the P:).
inline std::string model(std::int64_t id, const std::string& name, const std::vector<std::string>& properties = {}) {
    std::string out = "Model: " + std::to_string(id) + ", \"Model::" + name + "\", \"Mesh\" {\nProperties70: {\n";
    for (const std::string& p : properties) out += "P: " + p + "\n";
    return out + "}\n}\n";
}

inline std::string p3(const std::string& name, double x, double y, double z) {
    return "\"" + name + "\", \"Vector3D\", \"Vector\", \"A\"," + list({x, y, z});
}
inline std::string p1(const std::string& name, double v) {
    return "\"" + name + "\", \"double\", \"Number\", \"A\"," + list({v});
}

inline std::string document(const std::string& objects, const std::vector<std::pair<std::int64_t, std::int64_t>>& links,
                            double unit_cm = 100) {
    std::string out = "; FBX 7.4.0 project file\nFBXHeaderExtension: {\nFBXVersion: 7400\n}\n";
    out += "GlobalSettings: {\nProperties70: {\n";
    out += "P: \"UpAxis\", \"int\", \"Integer\", \"\",2\nP: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n";
    out += "P: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n";
    out += "P: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + list({unit_cm}) + "\n}\n}\n";
    out += "Objects: {\n" + objects + "}\nConnections: {\n";
    for (const auto& [child, parent] : links)
        out += "C: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    return out + "}\n";
}

}  // namespace fbx_text
