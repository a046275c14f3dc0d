/*
 * Exposes the model's scene-graph nodes to scripts. Every wrapper derives from Node, which owns
 * the model node in node_. Each subclass makes its model object through makeNode, passes it to
 * Node, and keeps a typed pointer cast from node_ for its own setters. Script values are turned
 * into model forms by the ScriptForms helpers, and animation keys go through channelKeys and
 * prepareKeys. The bind functions register each class with Node as its base and a __repr__ built
 * by nodeText.
 */
#include "TreeNodes.h"

#include "Bindings.h"
#include "Keys.h"
#include "Script.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Tolerance of the key reduction of animation channels: a single-precision
// constant compared as its f64 value.
constexpr double kChannelKeyTolerance = 0.0001f;

// The model object is created by its class name and named at once, the name passing through
// checkedText.
template <class T>
model::ObjectPtr<T> makeNode(const char* className, const std::string& name)
{
    auto node = createModelObject<T>(className);
    node->setName(checkedText(name));
    return node;
}

template <class Family, class V, class Convert>
zu::vector<typename Family::Key> channelKeys(const std::vector<std::pair<float, V>>& scriptKeys, Convert convert)
{
    // Script key times are floats and are widened to double here. Values pass through convert; for
    // example, a (w, x, y, z) tuple becomes an osg::Quat.
    std::vector<typename Family::Key> keys;
    keys.reserve(scriptKeys.size());
    for (const auto& [time, value] : scriptKeys)
        keys.push_back({static_cast<double>(time), convert(value)});
    // Channels always ask for reduction and use kChannelKeyTolerance.
    keys = prepareKeys<Family>(std::move(keys), kChannelKeyTolerance, true);
    // The prepared std::vector is copied into the zu::vector form that the model's animation lists
    // take.
    return zu::vector<typename Family::Key>(keys.begin(), keys.end());
}

} // namespace

// ---- Node -------------------------------------------------------------------

Node::Node(const std::string& name) : Node(makeNode<model::Node>("model::Node", name), name) {}

// The name parameter is not read, because makeNode has already named the model node.
Node::Node(model::NodePtr node, const std::string&) : node_(std::move(node)) {}

// ---- Transform --------------------------------------------------------------

Transform::Transform(const std::string& name)
    : Node(makeNode<model::TransformNode>("model::TransformNode", name), name),
      transform_(static_cast<model::TransformNode*>(node_.get()))
{
}

// The comma expression runs checkMatrixRows before the delegated constructor does, so a matrix
// with fewer than four rows throws before any model node is made.
Transform::Transform(const std::string& name, const Rows& matrix) : Transform((checkMatrixRows(matrix), name))
{
    setMatrix(matrix);
}

void Transform::setMatrix(const Rows& rows)
{
    transform_->setMatrix(matrixFromRows(rows));
}

// ---- Lod --------------------------------------------------------------------

Lod::Lod(const std::string& name, const std::vector<float>& distances)
    : Node(makeNode<model::LodNode>("model::LodNode", name), name), lod_(static_cast<model::LodNode*>(node_.get()))
{
    // The script's distances reach the model squared, through lodLevels.
    lod_->setLevels(lodLevels(distances));
}

// ---- NumberRoot -------------------------------------------------------------

NumberRoot::NumberRoot(const std::string& name)
    : Node(makeNode<model::TmpNumberRoot>("model::TmpNumberRoot", name), name)
{
    // numberRoot_ is assigned only when the created node reports TMP_NUMBER_ROOT_ID, and
    // setControls tests it before any use.
    if (node_->getType() == model::TMP_NUMBER_ROOT_ID)
        numberRoot_ = static_cast<model::TmpNumberRoot*>(node_.get());
}

void NumberRoot::setControls(const std::vector<Control>& controls)
{
    // Controls are appended to the model's list, so repeated calls add to the earlier controls
    // rather than replace them.
    if (!numberRoot_)
        return;
    auto& list = numberRoot_->getControls();
    for (const auto& control : controls)
        list.push_back(numberControl(control));
}

// ---- VisibilityNode ---------------------------------------------------------

VisibilityNode::VisibilityNode(const std::string& name)
    : Node(makeNode<model::ArgVisibilityNode>("model::ArgVisibilityNode", name), name),
      visibility_(static_cast<model::ArgVisibilityNode*>(node_.get()))
{
}

void VisibilityNode::setArguments(const Arguments& arguments)
{
    // The table gets one entry per script argument, each with its keys turned into visibility
    // ranges by visibilityRanges.
    model::VisibilityArguments table;
    table.reserve(arguments.size());
    for (const auto& [argument, keys] : arguments)
        table.push_back({toArgument(argument), visibilityRanges(keys)});
    visibility_->setArguments(table);
}

// ---- AnimationNode ----------------------------------------------------------

AnimationNode::AnimationNode(const std::string& name)
    : Node(makeNode<model::ArgAnimationNode>("model::ArgAnimationNode", name), name),
      animation_(static_cast<model::ArgAnimationNode*>(node_.get()))
{
}

void AnimationNode::setBaseMatrix(const Rows& rows)
{
    animation_->setMatrix(matrixFromRows(rows));
}

void AnimationNode::setPositionAnimation(const Channels<Vector3>& channels)
{
    // Each script channel pairs one argument with its own keys; the model list gets one entry per
    // channel, in script order.
    model::PositionAnimation list;
    for (const auto& [argument, keys] : channels)
        list.push_back({toArgument(argument), channelKeys<PositionKeyFamily>(keys, vectorFromTuple)});
    animation_->setPositionAnimation(list);
}

void AnimationNode::setRotationAnimation(const Channels<Quaternion>& channels)
{
    model::RotationAnimation list;
    for (const auto& [argument, keys] : channels)
        list.push_back({toArgument(argument), channelKeys<RotationKeyFamily>(keys, quaternionFromTuple)});
    animation_->setRotationAnimation(list);
}

void AnimationNode::setScaleAnimation(const Channels<Vector3>& channels)
{
    // Scale entries leave their middle member default-constructed and take the same Vec3 key
    // family as position.
    model::ScaleAnimation list;
    for (const auto& [argument, keys] : channels)
        list.push_back({toArgument(argument), {}, channelKeys<PositionKeyFamily>(keys, vectorFromTuple)});
    animation_->setScaleAnimation(list);
}

void AnimationNode::setBasePosition(const Vector3& position)
{
    animation_->setBasePosition(vectorFromTuple(position));
}

void AnimationNode::setBaseRotation(const Quaternion& rotation)
{
    animation_->setBaseRotation(quaternionFromTuple(rotation));
}

void AnimationNode::setBaseScale(const Vector3& scale)
{
    animation_->setBaseScale(vectorFromTuple(scale));
}

// ---- Bone -------------------------------------------------------------------

Bone::Bone(const std::string& name)
    : Node(makeNode<model::Bone>("model::Bone", name), name), bone_(static_cast<model::Bone*>(node_.get()))
{
}

Bone::Bone(const std::string& name, const Rows& matrix) : Bone((checkMatrixRows(matrix), name))
{
    setMatrix(matrix);
}

// Both matrices are checked before the delegated constructor runs, so a short second matrix throws
// before any bone is made.
Bone::Bone(const std::string& name, const Rows& matrix, const Rows& inverted)
    : Bone((checkMatrixRows(matrix), checkMatrixRows(inverted), name))
{
    setMatrix(matrix);
    setInvertedBaseBoneMatrix(inverted);
}

void Bone::setMatrix(const Rows& rows)
{
    bone_->setMatrix(matrixFromRows(rows));
}

void Bone::setInvertedBaseBoneMatrix(const Rows& rows)
{
    bone_->setInvertedBaseBoneMatrix(matrixFromRows(rows));
}

// ---- registration -----------------------------------------------------------

namespace {

template <class T>
std::string nodeText(const char* prefix, const T& node)
{
    // The prefix already carries the opening parenthesis: "pyvkm::Node(" and the name "wheel" give
    // "pyvkm::Node(wheel)".
    return std::string(prefix) + node.getName() + ")";
}

} // namespace

void bindNode(py::module_& m)
{
    py::class_<Node, std::shared_ptr<Node>>(m, "Node")
        .def(py::init<const std::string&>())
        .def("getName", &Node::getName)
        .def("addChild",
             [](Node& self, const std::shared_ptr<Node>& child) {
                 // The child's model node is inserted under this node, and the child itself is
                 // returned so the script keeps the handle from the call.
                 model::NodePtr node = requireObject(child, "child").getModelNode();
                 self.getModelNode()->insert(node);
                 return child;
             })
        .def("__repr__", [](const Node& n) { return nodeText("pyvkm::Node(", n); });
}

void bindTransform(py::module_& m)
{
    // Naming Node as the base lets a Transform be passed wherever a script passes a Node, for
    // example to addChild.
    py::class_<Transform, Node, std::shared_ptr<Transform>>(m, "Transform")
        .def(py::init<const std::string&>())
        .def(py::init<const std::string&, const Rows&>())
        .def("setMatrix", &Transform::setMatrix)
        .def("__repr__", [](const Transform& n) { return nodeText("pyvkm::Transform(", n); });
}

void bindLod(py::module_& m)
{
    py::class_<Lod, Node, std::shared_ptr<Lod>>(m, "Lod")
        .def(py::init<const std::string&, const std::vector<float>&>())
        .def("__repr__", [](const Lod& n) { return nodeText("pyvkm::Lod(", n); });
}

void bindNumberRoot(py::module_& m)
{
    py::class_<NumberRoot, Node, std::shared_ptr<NumberRoot>>(m, "NumberRoot")
        .def(py::init<const std::string&>())
        .def("setControls", &NumberRoot::setControls)
        .def("__repr__", [](const NumberRoot& n) { return nodeText("pyvkm::NumberRoot(", n); });
}

void bindVisibilityNode(py::module_& m)
{
    py::class_<VisibilityNode, Node, std::shared_ptr<VisibilityNode>>(m, "VisibilityNode")
        .def(py::init<const std::string&>())
        .def("setArguments", &VisibilityNode::setArguments)
        .def("__repr__", [](const VisibilityNode& n) { return nodeText("pyvkm::VisibilityNode(", n); });
}

void bindAnimationNode(py::module_& m)
{
    py::class_<AnimationNode, Node, std::shared_ptr<AnimationNode>>(m, "AnimationNode")
        .def(py::init<const std::string&>())
        .def("setBaseMatrix", &AnimationNode::setBaseMatrix)
        .def("setPositionAnimation", &AnimationNode::setPositionAnimation)
        .def("setRotationAnimation", &AnimationNode::setRotationAnimation)
        .def("setScaleAnimation", &AnimationNode::setScaleAnimation)
        .def("setBasePosition", &AnimationNode::setBasePosition)
        .def("setBaseRotation", &AnimationNode::setBaseRotation)
        .def("setBaseScale", &AnimationNode::setBaseScale)
        .def("__repr__", [](const AnimationNode& n) { return nodeText("pyvkm::AnimationNode(", n); });
}

void bindBone(py::module_& m)
{
    py::class_<Bone, Node, std::shared_ptr<Bone>>(m, "Bone")
        .def(py::init<const std::string&>())
        .def(py::init<const std::string&, const Rows&>())
        .def(py::init<const std::string&, const Rows&, const Rows&>())
        .def("setMatrix", &Bone::setMatrix)
        .def("getName", &Bone::getName)
        .def("setInvertedBaseBoneMatrix", &Bone::setInvertedBaseBoneMatrix)
        .def("__repr__", [](const Bone& n) { return nodeText("pyvkm::Bone(", n); });
}

} // namespace pyvkm
