// Writing keyed archives: each value a record of "$objects", shared strings and classes once.
#include "Platform/base/KeyedArchive.h"

#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// Each chain starts with the class itself and goes up to NSObject. Callers of classUid pass its
// length by hand, so a chain that grows or shrinks needs its count changed there too.
const char *const kArrayClasses[] = {"NSMutableArray", "NSArray", "NSObject"};
const char *const kDictionaryClasses[] = {"NSMutableDictionary", "NSDictionary", "NSObject"};
const char *const kDateClasses[] = {"NSDate", "NSObject"};
const char *const kNullClasses[] = {"NSNull", "NSObject"};

// Builds "$objects" depth first: encode turns a value into a record and gives its index, which is
// the UID others refer to it by. After encode returns false the records may be half filled, so the
// writer is then only good for discarding.
class Writer {
public:
  Writer() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
  // finish sets objects_ to null, so the array is freed here only when it was not handed over, as
  // after a failed encode.
  ~Writer() {
    if (objects_)
      plist_free(objects_);
  }
  // A copy would hold the same objects_ pointer, and both destructors would free it.
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // The UID of the value's record; false on a cycle or too deep a nesting.
  bool encode(const Value &v, int depth, bool nilAsNull, uint64_t &uid) {
    // The root is at depth 0, so a value at depth 512 is written and one at 513 refused. The
    // reader applies the same limit to references.
    if (depth > kMaxArchiveDepth)
      return false;
    switch (v.type()) {
    case Value::Type::Nil:
      // A nil root simply refers to "$null" at index 0. Members of containers come with nilAsNull
      // set and get an NSNull record instead.
      if (!nilAsNull) {
        uid = 0;
        return true;
      }
      // Zero can mean "not written yet" because index 0 is taken by "$null". One NSNull record
      // serves the whole archive. For an array holding one nil, the array is 1, the NSNull class
      // record 2 and the NSNull record 3.
      if (!nullUid_) {
        plist_t rec = plist_new_dict();
        plist_dict_set_item(rec, "$class", plist_new_uid(classUid("NSNull", kNullClasses, 2)));
        nullUid_ = append(rec);
      }
      uid = nullUid_;
      return true;
    case Value::Type::String: {
      // Equal strings share a record whatever their source. Dictionary keys pass through here as
      // well, so a key used in many dictionaries is written once.
      auto it = strings_.find(v.stringValue());
      if (it != strings_.end()) {
        uid = it->second;
        return true;
      }
      uid = append(plistNewString(v.stringValue()));
      strings_.emplace(v.stringValue(), uid);
      return true;
    }
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Data:
      uid = append(plistNodeFromValue(v));
      return true;
    case Value::Type::Date: {
      plist_t rec = plist_new_dict();
      plist_dict_set_item(rec, "NS.time", plist_new_real(v.dateValue()));
      plist_dict_set_item(rec, "$class", plist_new_uid(classUid("NSDate", kDateClasses, 2)));
      uid = append(rec);
      return true;
    }
    case Value::Type::Array:
    case Value::Type::Dictionary: {
      // Identity is the container's address, not its content: a container reached twice is one
      // record and stays shared when read back, while two equal but separate arrays get a record
      // each.
      const void *identity = v.isArray() ? static_cast<const void *>(v.arrayPtr()) : v.dictPtr();
      if (auto it = done_.find(identity); it != done_.end()) {
        uid = it->second;
        return true;
      }
      // open_ holds the containers between the root and this value, so meeting one of them again
      // means a cycle. Finished containers have already been caught through done_.
      if (!open_.insert(identity).second)
        return false; // the container holds itself
      // The record's place is taken first, its members follow it, as the platform lays it out.
      plist_t rec = plist_new_dict();
      // The array owns the record from here on, but rec stays usable and is filled in once the
      // members have their UIDs. For ["a"] the array is 1, "a" is 2 and the class record 3.
      uint64_t self = append(rec);
      std::vector<uint64_t> keyUids, objectUids;
      if (v.isArray()) {
        for (const Value &e : v.arrayRef()) {
          uint64_t u;
          if (!encode(e, depth + 1, true, u))
            return false;
          objectUids.push_back(u);
        }
      } else {
        for (const auto &[k, e] : v.dictRef()) {
          uint64_t ku, eu;
          // Keys and values alternate in "$objects", while the two UID lists stay parallel: {"a":
          // 5} gives the dictionary 1, keys [2] and objects [3]. The reader pairs them by position
          // and refuses lists of unequal length.
          if (!encode(Value(k), depth + 1, true, ku) || !encode(e, depth + 1, true, eu))
            return false;
          keyUids.push_back(ku);
          objectUids.push_back(eu);
        }
      }
      if (v.isDictionary())
        plist_dict_set_item(rec, "NS.keys", uidArray(keyUids));
      plist_dict_set_item(rec, "NS.objects", uidArray(objectUids));
      uint64_t cls = v.isArray() ? classUid("NSMutableArray", kArrayClasses, 3)
                                 : classUid("NSMutableDictionary", kDictionaryClasses, 3);
      plist_dict_set_item(rec, "$class", plist_new_uid(cls));
      // Only a container whose members were all encoded moves from open_ to done_.
      open_.erase(identity);
      done_.emplace(identity, self);
      uid = self;
      return true;
    }
    }
    return false;
  }

  // Hands the finished archive over as a root node.
  plist_t finish(uint64_t rootUid) {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$objects", objects_);
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    // The archive node now owns the array. Clearing the pointer keeps the destructor from freeing
    // it again, and also means that nothing can be encoded after this call.
    objects_ = nullptr;
    return archive;
  }

private:
  uint64_t append(plist_t node) {
    // The array takes ownership of the node. count_ mirrors the array's length, so a record added
    // by any other route would shift every later UID.
    plist_array_append_item(objects_, node);
    return count_++;
  }

  uint64_t classUid(const char *name, const char *const *chain, size_t chainLength) {
    // The name alone is the key: on a later call with the same name the chain is not looked at.
    auto it = classes_.find(name);
    if (it != classes_.end())
      return it->second;
    plist_t rec = plist_new_dict();
    plist_t list = plist_new_array();
    for (size_t i = 0; i < chainLength; ++i)
      plist_array_append_item(list, plist_new_string(chain[i]));
    plist_dict_set_item(rec, "$classes", list);
    plist_dict_set_item(rec, "$classname", plist_new_string(name));
    uint64_t uid = append(rec);
    classes_.emplace(name, uid);
    return uid;
  }

  static plist_t uidArray(const std::vector<uint64_t> &uids) {
    plist_t a = plist_new_array();
    for (uint64_t u : uids)
      plist_array_append_item(a, plist_new_uid(u));
    return a;
  }

  plist_t objects_;
  uint64_t count_ = 1; // "$null" is at 0
  uint64_t nullUid_ = 0;
  std::map<std::string, uint64_t> strings_;
  std::map<std::string, uint64_t> classes_;
  std::unordered_map<const void *, uint64_t> done_;
  std::unordered_set<const void *> open_;
};

} // namespace

Data keyedArchive(const Value &root) {
  Writer writer;
  uint64_t rootUid = 0;
  // On failure the writer's destructor frees the records built so far.
  if (!writer.encode(root, 0, false, rootUid))
    return {};
  plist_t archive = writer.finish(rootUid);
  Data out = plistSerialize(archive, PropertyListFormat::Binary);
  // The objects array and "$top" belong to the archive node, so this one call frees them all,
  // after the bytes have been made.
  plist_free(archive);
  return out;
}
