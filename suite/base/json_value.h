/*
 * Models a JSON document as a tree in which arrays and objects own their children through
 * unique_ptr. Code that reads a tree passes a ConstVisitor to accept(), and each concrete type
 * calls the visit method for itself, so no casts are needed. Visiting does not descend by itself:
 * a visitor walks the children of an array or object through their index accessors. Copying a
 * container clones the whole subtree, while moving it hands over the existing nodes.
 */
#pragma once
// JSON values shared with the compiler utility library: null, boolean,
// string, number, object (ordered members) and array, visited through
// json::ConstVisitor. The writer that renders them belongs to the system.
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Null;
class Boolean;
class String;
class Number;
class Object;
class Array;

// The declaration order fixes the numbered virtual slots, so separately compiled code breaks if a
// method is inserted or moved. Each method is pure, which makes the compiler point out visitors
// that lack a case.
class ConstVisitor {
public:
    virtual ~ConstVisitor() = default;              // slot 0
    virtual void visit_null(const Null&) = 0;       // slot 1
    virtual void visit_boolean(const Boolean&) = 0; // slot 2
    virtual void visit_string(const String&) = 0;   // slot 3
    virtual void visit_number(const Number&) = 0;   // slot 4
    virtual void visit_object(const Object&) = 0;   // slot 5
    virtual void visit_array(const Array&) = 0;     // slot 6
};

class Value {
public:
    // Containers delete their children through Value pointers, which requires a virtual
    // destructor.
    virtual ~Value() = default;
    virtual void accept(ConstVisitor& v) const = 0;
    // Gives a deep copy with the same concrete type; the containers need it because unique_ptr
    // itself cannot be copied.
    virtual std::unique_ptr<Value> clone() const = 0;
};

class Null final : public Value {
public:
    void accept(ConstVisitor& v) const override { v.visit_null(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<Null>(); }
};

class Boolean final : public Value {
public:
    explicit Boolean(bool b = false) : m_value(b) {}
    bool value() const { return m_value; }
    void accept(ConstVisitor& v) const override { v.visit_boolean(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<Boolean>(m_value); }

private:
    bool m_value;
};

class String final : public Value {
public:
    explicit String(std::string s = {}) : m_value(std::move(s)) {}
    const std::string& value() const { return m_value; }
    void accept(ConstVisitor& v) const override { v.visit_string(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<String>(m_value); }

private:
    std::string m_value;
};

class Number final : public Value {
public:
    explicit Number(double d = 0.0) : m_value(d) {}
    double value() const { return m_value; }
    void accept(ConstVisitor& v) const override { v.visit_number(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<Number>(m_value); }

private:
    // A double holds whole numbers exactly up to 2^53; 9007199254740993 is stored as
    // 9007199254740992.
    double m_value;
};

class Array final : public Value {
public:
    Array() = default;
    Array(const Array& o) { for (const auto& e : o.m_elements) m_elements.push_back(e->clone()); }
    Array& operator=(const Array& o) {
        // The temporary is cloned first and then moved in, so the old elements survive if cloning
        // throws. Being an rvalue, it selects the move assignment and does not recurse.
        if (this != &o) *this = Array(o);
        return *this;
    }
    Array(Array&&) noexcept = default;
    Array& operator=(Array&&) noexcept = default;

    template <class V>
    Array& push_back(V v) {
        // The element is stored under its concrete type V, so V must be one of the derived
        // classes, not Value. An array passed as an lvalue is copied, and later changes to the
        // original do not show here.
        m_elements.push_back(std::make_unique<V>(std::move(v)));
        return *this;
    }
    std::size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    // The index is not checked and must be below size().
    const Value& operator[](std::size_t i) const { return *m_elements[i]; }
    void accept(ConstVisitor& v) const override { v.visit_array(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<Array>(*this); }

private:
    std::vector<std::unique_ptr<Value>> m_elements;
};

class Object final : public Value {
public:
    Object() = default;
    Object(const Object& o) { for (const auto& [k, v] : o.m_members) m_members.emplace_back(k, v->clone()); }
    Object& operator=(const Object& o) {
        if (this != &o) *this = Object(o);
        return *this;
    }
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;

    // Members keep their insertion order; a name may repeat.
    template <class V>
    Object& add(std::string name, V v) {
        // Growing the vector moves the owning pointers but not the values, so references from
        // value() stay valid. References from name() may not, since the strings live in the vector
        // itself.
        m_members.emplace_back(std::move(name), std::make_unique<V>(std::move(v)));
        return *this;
    }
    std::size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }
    const std::string& name(std::size_t i) const { return m_members[i].first; }
    const Value& value(std::size_t i) const { return *m_members[i].second; }
    // First member of that name, or null.
    const Value* find(const std::string& name) const {
        // A linear search in insertion order; with a repeated name the later members can be
        // reached by index alone.
        for (const auto& [k, v] : m_members)
            if (k == name) return v.get();
        return nullptr;
    }
    void accept(ConstVisitor& v) const override { v.visit_object(*this); }
    std::unique_ptr<Value> clone() const override { return std::make_unique<Object>(*this); }

private:
    std::vector<std::pair<std::string, std::unique_ptr<Value>>> m_members;
};

}  // namespace json
