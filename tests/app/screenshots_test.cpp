// Pictures of every page and dialog, drawn by the launcher's own frame code with
// the real fonts and atlas, for a person to look at: written below the build
// folder, in test-artifacts/screenshots. The test checks only that each picture was
// written and is not blank.

#include "app/frame.h"
#include "base/job_progress.h"
#include "page_driver.h"
#include "store/selection.h"
#include "support/fake_game.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <raylib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

fs::path artifactsFolder() {
    return fs::path(VOSTREL_BINARY_DIR) / "test-artifacts" / "screenshots";
}

// Draws the driver's next frame into a picture of `width` x `height` pixels and
// writes it as a PNG file.
void picture(PageDriver& driver, const std::string& name, int width = 1040, int height = 760) {
    FrameInput input = driver.next();
    input.screenWidth = width;
    input.screenHeight = height;
    RenderTexture2D target = LoadRenderTexture(width, height);
    BeginTextureMode(target);
    driver.frame(input);
    EndTextureMode();
    Image image = LoadImageFromTexture(target.texture);
    ImageFlipVertical(&image); // render textures are stored bottom row first
    fs::create_directories(artifactsFolder());
    const fs::path file = artifactsFolder() / (name + ".png");
    EXPECT_TRUE(ExportImage(image, file.c_str())) << file;
    // Something was drawn: the top-left corner (background) and the centre differ.
    EXPECT_FALSE(near(GetImageColor(image, 2, 2), GetImageColor(image, width / 2, height / 2), 0))
        << name;
    UnloadImage(image);
    UnloadRenderTexture(target);
}

class Screenshots : public testing::Test {
protected:
    void SetUp() override {
        atlas_ =
            LoadTexture((fs::path(VOSTREL_SOURCE_DIR) / "assets/hud/survival-atlas.png").c_str());
        ASSERT_NE(atlas_.id, 0u) << "no interface atlas in assets/hud";
        App& app = driver_.app();
        app.ui.atlas = atlas_;

        // The bundled game, two releases installed beside it, the newer one selected.
        makeGame(driver_.root(), "1.0.0");
        makeGame(driver_.root() / "launcher-data/releases/1.1.0-x", "1.1.0");
        makeGame(driver_.root() / "launcher-data/releases/1.2.0-y", "1.2.0");
        selectVersion(installPaths(driver_.root()),
                      driver_.root() / "launcher-data/releases/1.2.0-y");
        app.refresh();
        app.sourceField.text = "https://updates.example.org/vostrel/launcher.json";
        app.packageField.text = "/home/player/Downloads/vostrel-1.3.0.zip";
        app.shaField.text = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    }

    void TearDown() override { UnloadTexture(atlas_); }

    void holdReleaseList() {
        ReleaseManifest manifest;
        for (const char* version : {"1.3.0", "1.2.0", "1.1.0", "1.0.0", "0.9.0", "0.8.0"}) {
            ReleaseEntry entry;
            entry.version = version;
            entry.notes = "https://updates.example.org/notes/" + entry.version;
            entry.windows = {"https://updates.example.org/" + entry.version + ".zip",
                             std::string(64, 'a')};
            manifest.releases.push_back(entry);
        }
        manifest.releases[1].windows = {};
        manifest.releases[1].linux = {"https://updates.example.org/l.tar.gz", std::string(64, 'b')};
        manifest.latest = "1.3.0";
        driver_.app().manifest = manifest;
        driver_.app().status =
            "Release list refreshed. Choose a version, or keep playing the installed version.";
    }

    Texture2D atlas_{};
    PageDriver driver_;
};

} // namespace

TEST_F(Screenshots, MainPage) {
    picture(driver_, "main-page-no-check");
    holdReleaseList();
    picture(driver_, "main-page");
    picture(driver_, "main-page-780x570", 780, 570);
    picture(driver_, "main-page-1600x760", 1600, 760);
    // A download under way, its bar eased to where the bytes are.
    const auto progress = std::make_shared<JobProgress>();
    driver_.startBlockedJob("Downloading and verifying 1.3.0... The current game stays intact.",
                            "Done.", progress);
    startPhase(progress.get(), JobPhase::Downloading, 222298112);
    for (int frame = 0; frame < 120; ++frame) {
        reportBytes(progress.get(), 49388748 + 92675 * static_cast<std::uint64_t>(frame),
                    222298112);
        driver_.idle();
    }
    picture(driver_, "main-page-busy");
    startPhase(progress.get(), JobPhase::Unpacking, 1000, 2000);
    reportEntries(progress.get(), 412, 370);
    for (int frame = 0; frame < 60; ++frame) {
        driver_.idle();
    }
    picture(driver_, "main-page-unpacking");
    driver_.release();
}

TEST_F(Screenshots, SettingsPage) {
    driver_.app().settingsOpen = true;
    driver_.app().shaField.focused = true;
    driver_.app().shaField.caret = 10;
    driver_.app().shaField.anchor = 30;
    picture(driver_, "settings-page");
}

TEST_F(Screenshots, Dialogs) {
    App& app = driver_.app();
    app.settingsOpen = true;
    app.dialog = DialogKind::TrustSource;
    picture(driver_, "dialog-trust-source");
    app.dialog = DialogKind::InstallLocal;
    picture(driver_, "dialog-install-local");
    app.settingsOpen = false;
    holdReleaseList();
    app.dialog = DialogKind::InstallSelected;
    picture(driver_, "dialog-install-selected");
    app.dialog = DialogKind::TrustSource;
    picture(driver_, "dialog-trust-source-780x570", 780, 570);
}
