// Vertex data of a mesh: one float array per vertex attribute, keyed by
// attribute id, and the vertex data record of the model file.
#pragma once

#include "utils/VertexFormat.h"
#include "zu/Memory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>

namespace io {
class IBinaryFileW;
} // namespace io

namespace model {

// Vertex attribute id. A POSITION0 with 4 components carries in its fourth
// float the number of the parent link (bone or transform) that moves the
// vertex; a COLOR1 with 1 component carries, in number nodes, the index of the
// vertex's number entry.
enum VertexSemantic : uint32_t {
    POSITION0 = 0,
    NORMAL0 = 1,
    TANGENT0 = 2,
    BINORMAL0 = 3,
    TEXCOORD0 = 4,
    TEXCOORD1 = 5,
    TEXCOORD2 = 6,
    TEXCOORD3 = 7,
    TEXCOORD4 = 8,
    TEXCOORD5 = 9,
    TEXCOORD6 = 10,
    TEXCOORD7 = 11,
    TEXCOORD8 = 12,
    TEXCOORD9 = 13,
    TEXCOORD10 = 14,
    TEXCOORD11 = 15,
    TEXCOORD12 = 16,
    TEXCOORD13 = 17,
    TEXCOORD14 = 18,
    TEXCOORD15 = 19,
    COLOR0 = 20,
    COLOR1 = 21,
    POSITION1 = 22,
    NORMAL1 = 23,
    TANGENT1 = 24,
    BINORMAL1 = 25,
    COLOR2 = 26,
};

// "POSITION0" ... "COLOR2"; "UnknownSemantic" for any other number.
const char* getSemanticName(uint32_t id);

// One attribute: its floats for all vertices, vertex after vertex, and the
// number of floats per vertex.
struct VertexAttribute {
    zu::vector<float> data;
    int32_t components = 0;

    // Number of whole vertices in data; 0 when components is not above 0.
    uint32_t getVertexCount() const
    {
        return components > 0 ? uint32_t(data.size() / uint32_t(components)) : 0;
    }
};

class Vertices {
public:
    using Attributes = std::map<VertexSemantic, VertexAttribute, std::less<VertexSemantic>,
                                zu::allocator<std::pair<const VertexSemantic, VertexAttribute>>>;

    // Every operation walks the attributes in ascending id.
    Attributes& getAttributes() { return attributes_; }
    const Attributes& getAttributes() const { return attributes_; }

    // The attribute, or null.
    VertexAttribute* findAttribute(VertexSemantic id);
    const VertexAttribute* findAttribute(VertexSemantic id) const;
    // The attribute; a missing id throws zu::ExtException "Vertices don't have
    // {name} attribute.".
    VertexAttribute& getAttribute(VertexSemantic id);
    const VertexAttribute& getAttribute(VertexSemantic id) const;
    // The attribute under id, made empty when absent; its components become
    // the given count.
    VertexAttribute& addAttribute(VertexSemantic id, int32_t components);
    // Answers whether there was such an attribute.
    bool removeAttribute(VertexSemantic id);

    // The vertex count of the lowest-id attribute that has components above 0
    // (attributes with no components hold no vertices); 0 without one.
    uint32_t getVertexCount() const;
    // Floats per vertex: the sum of the components of all attributes.
    uint32_t getVertexSize() const;

    // Clears format, then sets format[id] := components for every attribute;
    // an id of 27 or more throws std::out_of_range.
    void getVertexFormat(VertexFormat& format) const;
    // Every id 0..26 has the format's count as components (0 when absent).
    bool matchesFormat(const VertexFormat& format) const;
    // Replaces all attributes by empty ones, one per non-zero count.
    void setFormat(const VertexFormat& format);

    // Appends the other container's vertices when both have the same
    // attribute ids with the same components; otherwise changes nothing and
    // answers false.
    bool append(const Vertices& other);

    // Per vertex, the floats of every attribute with components above 0, in
    // ascending id. An attribute shorter than the vertex count requires throws
    // std::out_of_range "invalid vector subscript".
    zu::vector<float> getInterleaved() const;
    // Replaces the data of every attribute from interleaved floats of
    // vertexCount vertices laid out as getInterleaved makes them. A source
    // shorter than that throws std::out_of_range "invalid vector subscript",
    // the attributes then holding the whole vertices read so far.
    void setInterleaved(std::span<const float> interleaved, uint32_t vertexCount);

    // Every attribute that holds floats has components above 0 and a whole
    // number of vertices, and all attributes with components above 0 hold the
    // same number of vertices. An empty container is valid.
    bool isValid() const;

    // The vertex data record: u32 vertex count, u32 floats per vertex, then
    // the interleaved floats. Invalid data throws zu::ExtException "Vertex
    // data is invalid." before anything is written.
    void write(io::IBinaryFileW& file) const;

private:
    Attributes attributes_;
};

// Reads vertices in the interleaved layout straight from the attributes, with
// no interleaved copy: per vertex, the floats of every attribute with
// components above 0, in ascending id. The vertices must outlive the reader
// and keep their data meanwhile.
class InterleavedReader {
public:
    // An attribute shorter than the vertex count requires throws
    // std::out_of_range "invalid vector subscript".
    explicit InterleavedReader(const Vertices& vertices);

    uint32_t getVertexCount() const { return vertexCount_; }
    // Floats per vertex.
    uint32_t getVertexSize() const { return vertexSize_; }

    // Copies the floats of vertices [first, first + count) to out.
    void read(size_t first, size_t count, float* out) const;
    // Copies the floats of one vertex to out.
    void read(size_t vertex, float* out) const
    {
        for (size_t s = 0; s < numStreams_; ++s) {
            const size_t components = streams_[s].components;
            const float* in = streams_[s].data + vertex * components;
            for (size_t c = 0; c < components; ++c)
                out[c] = in[c];
            out += components;
        }
    }

private:
    struct Stream {
        const float* data;
        size_t components;
    };
    Stream streams_[NUM_VERTEX_SEMANTICS];
    size_t numStreams_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t vertexSize_ = 0;
};

} // namespace model
