#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace mendora::platform {

// One question put to a loaded document: true when it found something there, false when it
// found nothing, no value when it got no answer.
using ContentQuestion = std::function<std::optional<bool>()>;

// True only when every question was answered and none found anything. A question left without
// an answer is no proof that the document is empty, so the document is kept. The questions are
// asked in turn; none is asked after the first that finds something or gets no answer.
bool ProvenEmpty(const std::vector<ContentQuestion>& questions);

} // namespace mendora::platform
