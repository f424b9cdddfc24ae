#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// A strong reference to a reference-counted platform object: holding a Ref is holding the object.
// An empty Ref is "no object". Identity is pointer identity.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes a hold of its own on an object that someone else already holds.
    explicit Ref(T* object) : object_(object) { retainObject(); }
    Ref(const Ref& other) : object_(other.object_) { retainObject(); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : object_(other.get()) {
        retainObject();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : object_(other.leak()) {}
    ~Ref() { releaseObject(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over the hold that a freshly created object comes with.
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Gives up ownership without releasing; the caller takes over the hold.
    T* leak() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    template <class U>
    bool operator==(const Ref<U>& other) const {
        return object_ == other.get();
    }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

private:
    void retainObject() const {
        if (object_) object_->retain();
    }
    void releaseObject() const {
        if (object_) object_->release();
    }

    T* object_ = nullptr;
};

// alloc + init: a new object, held by the returned reference alone.
template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// The object as T when it is of that kind (isKindOfClass of T's class object), else no object;
// the object's hold count gains one. T declares its own class object (OBJC_CLASS_INTERFACE), so
// the kind test is T's and not a base class's.
template <class T, class U>
Ref<T> ref_cast(const Ref<U>& ref) {
    static_assert(std::is_same_v<typename T::ObjCClassType, T>,
                  "ref_cast needs a class with a class object of its own");
    U* object = ref.get();
    if (!object || !object->isKindOfClass(T::classObject())) return nullptr;
    return Ref<T>(static_cast<T*>(object));
}
