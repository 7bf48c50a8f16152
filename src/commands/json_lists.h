// Long lists answered as JSON text: a text handler (registry.add_pooled_text) hands each record a
// store function reads to records::write_json as it comes, with no tree in between.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "records/json.h"
#include "support/json_text.h"

namespace kalvix::commands {

// The room a list's first answer on a thread starts with: about 250 rows.
inline constexpr std::size_t kListAnswerBytes = 64 * 1024;

// Where a long answer is written. It starts with room for about the size of the last answer
// written at the same place on the same thread (a list is asked for again and again), so the
// text is not grown and copied on the way.
class ListAnswer {
 public:
  // `last_size` is the caller's thread_local figure.
  explicit ListAnswer(std::size_t& last_size) : last_(last_size), out_(last_size) {}
  support::JsonText& out() { return out_; }
  std::string take() {
    std::string text = out_.take();
    last_ = std::max<std::size_t>(1024, text.size() + text.size() / 8);
    return text;
  }

 private:
  std::size_t& last_;
  support::JsonText out_;
};

// `read(emit)` calls emit(record) once per row; the answer is their array.
template <class Read>
std::string json_array_text(Read&& read) {
  thread_local std::size_t last = kListAnswerBytes;
  ListAnswer answer(last);
  support::JsonText& out = answer.out();
  out.begin_array();
  std::forward<Read>(read)([&out](const auto& record) { records::write_json(out, record); });
  out.end_array();
  return answer.take();
}

}  // namespace kalvix::commands
