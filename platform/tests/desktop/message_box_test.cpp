/*
 * Sends message boxes down both of their routes, standard error and an installed handler, and
 * checks what arrives at the other end.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tpx/platform/desktop/message_box.h"

namespace tpx::ui {
namespace {

TEST(MessageBox, WithoutAHandlerGoesToStderrAsCaptionColonText) {
  ::testing::internal::CaptureStderr();
  messageBox("Error to Read Reg Value", "Message");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Message: Error to Read Reg Value\n");
}

TEST(MessageBox, AnInstalledHandlerSeesEveryBoxUntilItIsRemoved) {
  std::vector<std::pair<std::string, std::string>> shown;
  // The vector has no lock: the second thread is joined before anything else touches it, and the
  // handler that refers to it is removed before it goes away.
  setMessageBoxHandler([&](std::string_view text, std::string_view caption) { shown.emplace_back(text, caption); });
  ::testing::internal::CaptureStderr();
  messageBox("one", "First");
  std::thread([] { messageBox("two", "Second"); }).join();  // from any thread
  setMessageBoxHandler(nullptr);
  messageBox("three", "Third");
  // The capture began before the first box, so a box that went to the handler and to stderr as
  // well would show here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Third: three\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"one", "First"}, {"two", "Second"}};
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace tpx::ui
