/*
 * Exercises the table of resume codes through issue, redeem and revoke, then the code format
 * beneath it. An empty struct stands for the call, as the table needs only its pointer and its
 * lifetime.
 */
#include "bbs/web/resume_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Call {};

TEST(ResumeCodes, ACodeWorksOnceForItsOwnCall) {
  ResumeCodes<Call> codes;
  auto first = std::make_shared<Call>();
  auto second = std::make_shared<Call>();
  std::string firstCode = codes.issue(first);
  std::string secondCode = codes.issue(second);
  EXPECT_EQ(codes.redeem(firstCode), first);
  EXPECT_EQ(codes.redeem(firstCode), nullptr);  // spent
  EXPECT_EQ(codes.redeem(secondCode), second);
  EXPECT_EQ(codes.size(), 0u);
}

TEST(ResumeCodes, ANewCodeOrTheCallsEndVoidsTheOldOne) {
  ResumeCodes<Call> codes;
  auto call = std::make_shared<Call>();
  std::string old = codes.issue(call);
  std::string current = codes.issue(call);
  EXPECT_EQ(codes.redeem(old), nullptr);
  codes.revoke(call.get());
  EXPECT_EQ(codes.redeem(current), nullptr);
}

TEST(ResumeCodes, ACallThatIsGoneIsNotFound) {
  ResumeCodes<Call> codes;
  auto call = std::make_shared<Call>();
  std::string code = codes.issue(call);
  // The table holds a weak_ptr, so this drops the last owner and destroys the call. The code is
  // still in the table, but locking its pointer gives null.
  call.reset();
  EXPECT_EQ(codes.redeem(code), nullptr);
}

TEST(ResumeCodes, CodesAre128RandomBitsInHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string code = newResumeCode();
    ASSERT_EQ(code.size(), 32u);
    ResumeKey key{};
    EXPECT_TRUE(resumeKeyOf(code, key)) << code;
    seen.insert(code);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ResumeCodes, WhatIsNotACodeHasNoKey) {
  ResumeKey key{};
  for (std::string_view text : {"", "0123456789abcdef0123456789abcde",  // 31 digits
                                "0123456789abcdef0123456789abcdef0",   // 33
                                "0123456789ABCDEF0123456789ABCDEF",    // upper case
                                "0123456789abcdef0123456789abcde\n"}) {
    // The last text is 31 digits and a newline, 32 characters in all, so it passes the length
    // check and only the digit check refuses it.
    EXPECT_FALSE(resumeKeyOf(text, key)) << text;
  }
}

}  // namespace
