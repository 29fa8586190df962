// The root of every object with identity, and the reference types that hold them.
#pragma once

#include <memory>
#include <string>
#include <utility>

template <class T> using Ref = std::shared_ptr<T>;
template <class T> using Weak = std::weak_ptr<T>;

class Object : public std::enable_shared_from_this<Object> {
public:
  Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  virtual ~Object() = default;

  // The class name, unmangled ("AlarmManager").
  virtual std::string className() const;
  // "<ClassName: 0x...>"; subclasses may add to it but keep the prefix.
  virtual std::string description() const;
  // Whether the object implements the optional operation named by its selector
  // ("playerInfoWithChannelTitle:"). Classes that adopt optional protocol operations
  // override this and answer for the ones they implement.
  virtual bool respondsToSelector(const std::string &selector) const;

  template <class T> Ref<T> self() { return std::static_pointer_cast<T>(shared_from_this()); }
  template <class T> Ref<const T> self() const { return std::static_pointer_cast<const T>(shared_from_this()); }
};

// Two-step construction: make<T>() builds an empty object, then its init... operation sets it up.
template <class T, class... A> Ref<T> make(A &&...args) { return std::make_shared<T>(std::forward<A>(args)...); }

template <class T, class U> Ref<T> cast(const Ref<U> &p) { return std::dynamic_pointer_cast<T>(p); }

// The delegate, when it is still there and answers the optional operation named by selector (a
// delegate that is no Object answers every operation); null otherwise.
template <class D> Ref<D> delegateAnswering(const Weak<D> &delegate, const std::string &selector) {
  Ref<D> d = delegate.lock();
  if (auto *object = dynamic_cast<Object *>(d.get()); object && !object->respondsToSelector(selector))
    return nullptr;
  return d;
}

// Unmangled name of a type (for className()).
std::string demangledTypeName(const char *mangled);
