/*
 * Keeps vertex data as one float array per attribute id in an ordered map, and converts it to and
 * from the interleaved layout. In that layout each vertex holds the floats of every attribute with
 * components above 0, in ascending id. InterleavedReader records a data pointer and a component
 * count once for each such attribute, then copies vertices straight from the arrays;
 * getInterleaved and write both go through it. setInterleaved walks the same layout in reverse,
 * filling arrays it has just sized. write checks isValid first, so the reader's length check
 * cannot fire there, and sends the floats out in fixed-size chunks.
 */
#include "Vertices.h"

#include "io/BinaryFile.h"
#include "zu/Exception.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace model {

namespace {

// Indexed by VertexSemantic value, so each name sits at its enum number; getSemanticName guards
// the index.
constexpr const char* SEMANTIC_NAMES[NUM_VERTEX_SEMANTICS] = {
    "POSITION0",  "NORMAL0",    "TANGENT0",   "BINORMAL0",  "TEXCOORD0",  "TEXCOORD1",  "TEXCOORD2",
    "TEXCOORD3",  "TEXCOORD4",  "TEXCOORD5",  "TEXCOORD6",  "TEXCOORD7",  "TEXCOORD8",  "TEXCOORD9",
    "TEXCOORD10", "TEXCOORD11", "TEXCOORD12", "TEXCOORD13", "TEXCOORD14", "TEXCOORD15", "COLOR0",
    "COLOR1",     "POSITION1",  "NORMAL1",    "TANGENT1",   "BINORMAL1",  "COLOR2",
};

// Marked noreturn, so the getAttribute overloads may end on this call without a return statement.
[[noreturn]] void throwMissingAttribute(VertexSemantic id)
{
    ZU_THROW(fmt::format("Vertices don't have {} attribute.", getSemanticName(id)));
}

// Writes count floats as one block of little-endian f32.
void writeFloats(io::IBinaryFileW& file, const float* data, size_t count)
{
    // On a little-endian host the floats already lie in file order and go out in one write;
    // otherwise each float's bits are split low byte first into a temporary buffer of the same
    // size.
    if constexpr (std::endian::native == std::endian::little) {
        file.write(data, uint64_t(count) * sizeof(float));
    } else {
        zu::vector<uint8_t> bytes(count * sizeof(float));
        for (size_t i = 0; i < count; ++i) {
            const uint32_t bits = std::bit_cast<uint32_t>(data[i]);
            for (size_t b = 0; b < 4; ++b)
                bytes[4 * i + b] = uint8_t(bits >> (8 * b));
        }
        file.write(bytes.data(), bytes.size());
    }
}

} // namespace

// Takes a plain number rather than the enum, so any id can be named; a value past the table gives
// the fallback name.
const char* getSemanticName(uint32_t id)
{
    return id < NUM_VERTEX_SEMANTICS ? SEMANTIC_NAMES[id] : "UnknownSemantic";
}

VertexAttribute* Vertices::findAttribute(VertexSemantic id)
{
    const auto it = attributes_.find(id);
    return it != attributes_.end() ? &it->second : nullptr;
}

const VertexAttribute* Vertices::findAttribute(VertexSemantic id) const
{
    const auto it = attributes_.find(id);
    return it != attributes_.end() ? &it->second : nullptr;
}

VertexAttribute& Vertices::getAttribute(VertexSemantic id)
{
    if (VertexAttribute* attribute = findAttribute(id))
        return *attribute;
    throwMissingAttribute(id);
}

const VertexAttribute& Vertices::getAttribute(VertexSemantic id) const
{
    if (const VertexAttribute* attribute = findAttribute(id))
        return *attribute;
    throwMissingAttribute(id);
}

VertexAttribute& Vertices::addAttribute(VertexSemantic id, int32_t components)
{
    // operator[] inserts an empty attribute when id is absent; an existing attribute keeps its
    // data and only its component count changes, so its vertex count may change with it.
    VertexAttribute& attribute = attributes_[id];
    attribute.components = components;
    return attribute;
}

bool Vertices::removeAttribute(VertexSemantic id)
{
    // erase returns the number of elements removed, which for a map is 0 or 1.
    return attributes_.erase(id) != 0;
}

uint32_t Vertices::getVertexCount() const
{
    // Map order makes this the lowest id; attributes with components 0 or below are skipped.
    // Example: POSITION0 with 0 components and NORMAL0 with 3 components and 12 floats give 4.
    for (const auto& [id, attribute] : attributes_)
        if (attribute.components > 0)
            return attribute.getVertexCount();
    return 0;
}

uint32_t Vertices::getVertexSize() const
{
    // Unlike InterleavedReader, this adds the components of every attribute, including those that
    // are 0 or below.
    uint32_t size = 0;
    for (const auto& [id, attribute] : attributes_)
        size += uint32_t(attribute.components);
    return size;
}

void Vertices::getVertexFormat(VertexFormat& format) const
{
    format.clear();
    for (const auto& [id, attribute] : attributes_)
        format[id] = uint8_t(attribute.components);
}

bool Vertices::matchesFormat(const VertexFormat& format) const
{
    // An id absent from the map counts as 0 components, so a zero count in the format matches it.
    for (size_t id = 0; id < NUM_VERTEX_SEMANTICS; ++id) {
        const VertexAttribute* attribute = findAttribute(VertexSemantic(id));
        const int32_t components = attribute ? attribute->components : 0;
        if (components != int32_t(format.counts[id]))
            return false;
    }
    return true;
}

void Vertices::setFormat(const VertexFormat& format)
{
    // Any data held before is dropped along with the attributes.
    attributes_.clear();
    for (size_t id = 0; id < NUM_VERTEX_SEMANTICS; ++id)
        if (format.counts[id] != 0)
            attributes_[VertexSemantic(id)].components = format.counts[id];
}

bool Vertices::append(const Vertices& other)
{
    // Equal sizes, plus every own id found in other with the same components, means both hold
    // exactly the same ids. All checks finish before any data changes, so a false answer leaves
    // this container as it was.
    if (attributes_.size() != other.attributes_.size())
        return false;
    for (const auto& [id, attribute] : attributes_) {
        const VertexAttribute* source = other.findAttribute(id);
        if (!source || source->components != attribute.components)
            return false;
    }
    // The room grows geometrically, so that appending many small containers
    // one after another stays linear. A container appended to itself copies
    // its own first `count` floats once they have their room.
    for (auto& [id, attribute] : attributes_) {
        const zu::vector<float>& source = other.attributes_.find(id)->second.data;
        const size_t count = source.size();
        const size_t size = attribute.data.size();
        const size_t needed = size + count;
        // Example: capacity 10, size 8, appending 5 floats: needed is 13, which exceeds 10, so
        // room for max(13, 20) = 20 is reserved.
        if (needed > attribute.data.capacity())
            attribute.data.reserve(std::max(needed, 2 * attribute.data.capacity()));
        // When other is this container, source and destination are one vector. It is resized
        // first, and then its own first count floats are copied into the new tail, instead of
        // inserting a range of the vector into itself.
        if (&source == &attribute.data) {
            attribute.data.resize(needed);
            std::copy_n(attribute.data.begin(), count, attribute.data.begin() + ptrdiff_t(size));
        } else {
            attribute.data.insert(attribute.data.end(), source.begin(), source.end());
        }
    }
    return true;
}

zu::vector<float> Vertices::getInterleaved() const
{
    const InterleavedReader reader(*this);
    // Sized as the reader's vertex count times its floats per vertex; an empty container gives an
    // empty result.
    zu::vector<float> result(size_t(reader.getVertexCount()) * reader.getVertexSize());
    reader.read(0, reader.getVertexCount(), result.data());
    return result;
}

InterleavedReader::InterleavedReader(const Vertices& vertices) : vertexCount_(vertices.getVertexCount())
{
    for (const auto& [id, attribute] : vertices.getAttributes()) {
        if (attribute.components <= 0)
            continue;
        const size_t components = size_t(attribute.components);
        // Example: a vertex count of 4 taken from POSITION0 with 3 components needs 12 floats in
        // every such attribute, so a NORMAL0 of 3 components that holds 9 floats throws here.
        if (attribute.data.size() < size_t(vertexCount_) * components)
            throw std::out_of_range("invalid vector subscript");
        // The stream keeps a pointer into the attribute's array, which stays valid only while that
        // array is not resized.
        streams_[numStreams_++] = {attribute.data.data(), components};
        vertexSize_ += uint32_t(components);
    }
}

void InterleavedReader::read(size_t first, size_t count, float* out) const
{
    // Each vertex takes vertexSize_ floats of out, so out must hold count times that many.
    for (size_t v = first; v < first + count; ++v) {
        read(v, out);
        out += vertexSize_;
    }
}

void Vertices::setInterleaved(std::span<const float> interleaved, uint32_t vertexCount)
{
    size_t vertexSize = 0;
    for (const auto& [id, attribute] : attributes_)
        if (attribute.components > 0)
            vertexSize += size_t(attribute.components);
    // The whole vertices the source holds, at most vertexCount.
    const size_t available = vertexSize != 0 ? interleaved.size() / vertexSize : 0;
    // Example: POSITION0 with 3 components and TEXCOORD0 with 2 give 5 floats per vertex. 12
    // source floats hold 2 whole vertices, so a vertexCount of 3 fills 2 vertices and then throws
    // below.
    const size_t count = std::min(size_t(vertexCount), available);

    struct Stream {
        float* data;
        size_t components;
    };
    zu::vector<Stream> streams;
    for (auto& [id, attribute] : attributes_) {
        // Every attribute's data is cleared, including attributes with components 0 or below,
        // which stay empty.
        attribute.data.clear();
        if (attribute.components <= 0)
            continue;
        const size_t components = size_t(attribute.components);
        attribute.data.resize(count * components);
        // Each pointer is taken after its own resize, and map values stay in place, so later
        // resizes of other attributes don't move it.
        streams.push_back({attribute.data.data(), components});
    }

    const float* in = interleaved.data();
    for (size_t i = 0; i < count; ++i)
        for (Stream& stream : streams) {
            // copy_n returns the end of what it wrote, which moves the stream on to the next
            // vertex's slot.
            stream.data = std::copy_n(in, stream.components, stream.data);
            in += stream.components;
        }
    // The throw comes after the copy, so the whole vertices that fit are kept. With no attribute
    // above 0 components, nothing is read and nothing is thrown.
    if (vertexSize != 0 && count < vertexCount)
        throw std::out_of_range("invalid vector subscript");
}

bool Vertices::isValid() const
{
    bool counted = false;
    uint32_t vertexCount = 0;
    for (const auto& [id, attribute] : attributes_) {
        // An attribute with no components is allowed only while it is empty.
        if (attribute.components <= 0) {
            if (!attribute.data.empty())
                return false;
            continue;
        }
        // Example: 3 components and 10 floats leave a partial vertex, so the data is invalid.
        if (attribute.data.size() % size_t(attribute.components) != 0)
            return false;
        // An attribute that stays empty while others hold vertices would make
        // the vertex count, and so the record, drop the others' data.
        const uint32_t count = attribute.getVertexCount();
        if (counted && count != vertexCount)
            return false;
        counted = true;
        vertexCount = count;
    }
    return true;
}

void Vertices::write(io::IBinaryFileW& file) const
{
    if (!isValid())
        ZU_THROW("Vertex data is invalid.");

    // The interleaved floats go out in chunks, so that no interleaved copy
    // of the whole data is made.
    const InterleavedReader reader(*this);
    const uint32_t vertexCount = reader.getVertexCount();
    // With no vertices, the floats per vertex are written as 0 too, so an empty record is two
    // zeros.
    const uint32_t floatsPerVertex = vertexCount != 0 ? reader.getVertexSize() : 0;
    io::writeU32(file, vertexCount);
    io::writeU32(file, floatsPerVertex);
    if (floatsPerVertex == 0)
        return;
    constexpr size_t CHUNK_FLOATS = 16384;
    // Example: 5 floats per vertex give 3276 vertices per chunk, so 10000 vertices go out as 3276,
    // 3276, 3276 and 172. A vertex wider than 16384 floats still gets a chunk of one vertex.
    const size_t perChunk = std::max<size_t>(1, CHUNK_FLOATS / floatsPerVertex);
    // The buffer is no larger than the whole data when there are fewer vertices than one chunk
    // holds.
    zu::vector<float> chunk(std::min<size_t>(perChunk, vertexCount) * floatsPerVertex);
    for (size_t first = 0; first < vertexCount; first += perChunk) {
        const size_t count = std::min<size_t>(perChunk, vertexCount - first);
        reader.read(first, count, chunk.data());
        writeFloats(file, chunk.data(), count * floatsPerVertex);
    }
}

} // namespace model
