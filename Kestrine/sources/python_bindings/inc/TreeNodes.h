// The script classes of the transform tree: Node, Transform, Lod, NumberRoot,
// VisibilityNode, AnimationNode and Bone. Each makes its model node through
// the class registry and writes every setter straight into it.
#pragma once

#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/Bone.h"
#include "nodes/LodNode.h"
#include "nodes/Node.h"
#include "nodes/TmpNumberRoot.h"
#include "nodes/TransformNode.h"
#include "ScriptForms.h"

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3d>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pyvkm {

class Node {
public:
    explicit Node(const std::string& name);
    virtual ~Node() = default;

    model::NodePtr getModelNode() const { return node_; }
    // The name is read back from the model node, so it reports what the model holds. node_ must be
    // non-null when this is called.
    std::string getName() const { return node_->getName(); }

protected:
    // Lets a subclass pass up a model node it has already made, together with the name.
    Node(model::NodePtr node, const std::string& name);

    model::NodePtr node_;
};

class Transform : public Node {
public:
    explicit Transform(const std::string& name);
    Transform(const std::string& name, const Rows& matrix);

    void setMatrix(const Rows& rows);

private:
    model::ObjectPtr<model::TransformNode> transform_;
};

class Lod : public Node {
public:
    Lod(const std::string& name, const std::vector<float>& distances);

private:
    model::ObjectPtr<model::LodNode> lod_;
};

class NumberRoot : public Node {
public:
    using Control = NumberControlTuple;

    explicit NumberRoot(const std::string& name);
    void setControls(const std::vector<Control>& controls);

private:
    model::ObjectPtr<model::TmpNumberRoot> numberRoot_; // null unless the node is a number root
};

class VisibilityNode : public Node {
public:
    using Keys = VisibilityKeys;
    using Arguments = std::vector<std::pair<long long, Keys>>;

    explicit VisibilityNode(const std::string& name);
    // Takes the arguments as (argument number, keys) pairs, all in one call.
    void setArguments(const Arguments& arguments);

private:
    model::ObjectPtr<model::ArgVisibilityNode> visibility_;
};

class AnimationNode : public Node {
public:
    // For each argument number, a list of (float, V) pairs. As the setters below show, V is
    // Vector3 for position and scale and Quaternion for rotation.
    template <class V>
    using Channels = std::vector<std::pair<long long, std::vector<std::pair<float, V>>>>;

    explicit AnimationNode(const std::string& name);

    void setBaseMatrix(const Rows& rows);
    void setPositionAnimation(const Channels<Vector3>& channels);
    void setRotationAnimation(const Channels<Quaternion>& channels);
    void setScaleAnimation(const Channels<Vector3>& channels);
    void setBasePosition(const Vector3& position);
    void setBaseRotation(const Quaternion& rotation);
    void setBaseScale(const Vector3& scale);

private:
    model::ObjectPtr<model::ArgAnimationNode> animation_;
};

class Bone : public Node {
public:
    explicit Bone(const std::string& name);
    Bone(const std::string& name, const Rows& matrix);
    // Takes at construction the two matrices that setMatrix and setInvertedBaseBoneMatrix
    // otherwise set one at a time.
    Bone(const std::string& name, const Rows& matrix, const Rows& inverted);

    void setMatrix(const Rows& rows);
    void setInvertedBaseBoneMatrix(const Rows& rows);

    // Typed access for code that needs model::Bone rather than the base node handle that
    // getModelNode returns.
    model::ObjectPtr<model::Bone> getModelBone() const { return bone_; }

private:
    model::ObjectPtr<model::Bone> bone_;
};

} // namespace pyvkm
