/*
 * Checks that install_window_icon sets the icon both on the given window and as the application
 * default, stays quiet when the file is absent, and prints one line when the file cannot be
 * decoded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "shell/window_icon.h"
#include "support/test_paths.h"

namespace {

// Reports go to standard output, so capturing around the call collects whatever it printed.
std::string install_and_capture(QWidget& window, const std::string& path) {
    testing::internal::CaptureStdout();
    install_window_icon(&window, QString::fromStdString(path));
    return testing::internal::GetCapturedStdout();
}

TEST(WindowIcon, LoadsOursAndBecomesTheDefaultOfLaterWindows) {
    QWidget window;
    const auto icon = testing_support::source_dir() / "resources" / "favicon_512.png";
    EXPECT_EQ(install_and_capture(window, icon.string()), "");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QWidget later;
    // Equal cache keys show that a later window uses the same application icon.
    EXPECT_EQ(later.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST(WindowIcon, MissingFileIsSilentAndBrokenFileIsReported) {
    testing_support::TempDir dir;
    QWidget window;
    EXPECT_EQ(install_and_capture(window, (dir / "favicon_512.png").string()), "");

    testing_support::write_bytes(dir / "favicon_512.png", "not a png");
    const std::string out = install_and_capture(window, (dir / "favicon_512.png").string());
    EXPECT_EQ(out.rfind("Could not load application icon: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
