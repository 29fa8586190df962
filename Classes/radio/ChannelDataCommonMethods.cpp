/*
 * Turns the bytes of a reply into property-list values while the parser runs, with no JSON tree in
 * between, and pairs rows with key names to make channel dictionaries. The parser's events drive a
 * stack of open containers: a finished value goes into the container on top, or becomes the result
 * when the stack is empty. A parse that stops early gives nil, not the part read so far.
 */
#include "Classes/radio/ChannelDataCommonMethods.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace {

// Builds values straight from the parser's events, refusing nesting deeper than the limit.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
  Value result;

  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t n) override { return add(Value(static_cast<long long>(n))); }
  bool number_unsigned(number_unsigned_t n) override {
    // The signed maximum is 9223372036854775807; a larger number would not survive the cast, so it
    // becomes a double and may lose its last digits.
    if (n > uint64_t(std::numeric_limits<int64_t>::max()))
      return add(Value(double(n)));
    return add(Value(static_cast<long long>(n)));
  }
  bool number_float(number_float_t d, const string_t &) override { return add(Value(double(d))); }
  bool string(string_t &s) override { return add(Value(std::move(s))); }
  bool binary(binary_t &) override { return false; }
  bool start_object(std::size_t) override { return open(Value::dictionary()); }
  bool key(string_t &k) override {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

private:
  bool add(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Value &top = stack_.back();
    if (top.isArray())
      top.append(std::move(v));
    else if (!v.isNil())
      top.set(keys_.back(), std::move(v));
    return true;
  }
  bool open(Value container) {
    // With 64 containers open the next one is refused; returning false makes the parser stop.
    if (stack_.size() >= ChannelDataCommonMethods::kMaxJSONDepth)
      return false;
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  // The finished container's key slot goes before add runs, so keys_.back() is the parent's
  // pending key again: in {"a":{"b":1}} the inner dictionary lands under "a".
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return add(std::move(done));
  }
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
};

} // namespace

Value ChannelDataCommonMethods::parseWithJSON(const std::optional<Data> &data) {
  if (!data || data->empty())
    return Value();
  ValueBuilder builder;
  // The last argument makes text after the value an error. By then result may be filled, so ok
  // decides.
  bool ok = nlohmann::json::sax_parse(data->begin(), data->end(), &builder,
                                      nlohmann::json::input_format_t::json, true);
  return ok ? builder.result : Value();
}

Value ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(const Value &rows,
                                                                                const Value &keys) {
  if (rows.count() == 0 || keys.count() == 0)
    return Value();
  std::vector<std::string> names;
  for (const Value &k : keys.arrayRef())
    names.push_back(k.stringValue() == "title" ? "name" : k.stringValue());
  Array channels;
  channels.reserve(std::max(kReservedChannels, rows.count()));
  for (const Value &row : rows.arrayRef()) {
    Value channel = Value::dictionary();
    // A row shorter than the keys leaves the remaining keys unset.
    for (size_t i = 0; i < names.size() && i < row.count(); i++)
      channel.set(names[i], row.at(i));
    channel.set("SuccessRate", Value(0));
    channels.push_back(std::move(channel));
  }
  return Value(std::move(channels));
}
