/*
 * Tests ProvenEmpty, which asks content questions in order and proves emptiness only when every
 * one answers that nothing was found. Each question counts how often questions are asked, so the
 * cases check both the verdict and where asking stops: at the first find, at the first question
 * without an answer, or at an exception, which passes straight through.
 */
#include "platform/EmptinessProof.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace mendora::platform {
namespace {

// true means content was found, false that none was, and nullopt that the question could not be
// answered.
constexpr std::optional<bool> kFound = true;
constexpr std::optional<bool> kNothing = false;
constexpr std::optional<bool> kNoAnswer = std::nullopt;

struct ProofCase {
    const char* name;
    std::vector<std::optional<bool>> answers; // in the order the questions are asked
    bool expectEmpty;
    int expectAsked;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ProofCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptinessProofTest : public testing::TestWithParam<ProofCase> {};

TEST_P(EmptinessProofTest, OnlyEveryQuestionAnsweredWithNothingProvesEmptiness) {
    int asked = 0;
    std::vector<ContentQuestion> questions;
    for (const std::optional<bool> answer : GetParam().answers) {
        // All questions share one counter by reference and keep their own answer by value.
        questions.push_back([&asked, answer] {
            ++asked;
            return answer;
        });
    }
    EXPECT_EQ(ProvenEmpty(questions), GetParam().expectEmpty);
    EXPECT_EQ(asked, GetParam().expectAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EmptinessProofTest,
    testing::Values(
        ProofCase{"EveryQuestionFindsNothing", {kNothing, kNothing, kNothing}, true, 3},
        ProofCase{
            "TheFirstFindsSomethingAndNoMoreAreAsked", {kFound, kNothing, kNothing}, false, 1},
        ProofCase{"TheLastFindsSomething", {kNothing, kNothing, kFound}, false, 3},
        ProofCase{"AQuestionWithoutAnswerIsNoProof", {kNothing, kNoAnswer, kNothing}, false, 2},
        ProofCase{"TheOnlyQuestionGetsNoAnswer", {kNoAnswer}, false, 1},
        ProofCase{"NoQuestionProvesNothingMissing", {}, true, 0}),
    [](const testing::TestParamInfo<ProofCase>& info) { return std::string(info.param.name); });

TEST(EmptinessProof, AQuestionThatRaisesRaisesThroughAndStopsTheQuestions) {
    int laterAsked = 0;
    const std::vector<ContentQuestion> questions = {
        []() -> std::optional<bool> { throw std::runtime_error("the office is gone"); },
        [&]() -> std::optional<bool> {
            ++laterAsked;
            return false;
        },
    };
    // The exception reaches the caller unchanged, and the second question never runs.
    EXPECT_THROW(ProvenEmpty(questions), std::runtime_error);
    EXPECT_EQ(laterAsked, 0);
}

} // namespace
} // namespace mendora::platform
