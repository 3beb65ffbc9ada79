#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json_reader.h"
#include "record_samples.h"
#include "text/utf8.h"

namespace brenmar {
namespace {

std::string golden_path(const std::string& file) {
  return std::string(BRENMAR_VIEWS_GOLDEN) + "/" + file;
}

// Set BRENMAR_UPDATE_GOLDEN=1 to write the files anew (then read every diff).
TEST(RecordGoldens, EveryRecordWritesItsGoldenBytes) {
  const bool update = std::getenv("BRENMAR_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : samples::golden_cases()) {
    SCOPED_TRACE(c.file);
    if (update) {
      std::ofstream(golden_path(c.file), std::ios::binary) << c.text << '\n';
    }
    std::ifstream in(golden_path(c.file), std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(c.text + "\n", want.str());
    EXPECT_TRUE(is_valid_utf8(c.text));
    EXPECT_TRUE(json_parse(c.text, kJsonDocumentBytes, kJsonDocumentDepth).has_value());
  }
}

// The install view is written straight as text for the command that answers with it:
// byte for byte its golden text, as its value writes it.
TEST(RecordGoldens, TheInstallViewWrittenStraightIsItsGoldenText) {
  struct Case {
    std::string file;
    InstallView view;
  };
  for (const Case& c :
       {Case{"install_view.min.json", InstallView{}}, Case{"install_view.full.json", samples::full_install_view()}}) {
    std::ifstream in(golden_path(c.file), std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(install_view_to_json(c.view) + "\n", want.str()) << c.file;
  }
}

// The page reads the same view again and again: each text is that view's own, whether
// written afresh or kept from the view before, down to one member of one row.
TEST(RecordGoldens, EveryViewGivenGetsItsOwnText) {
  const InstallView full = samples::full_install_view();
  ASSERT_TRUE(full.pack.has_value() && !full.pack->addons.empty());
  InstallView one_row_moved = full;
  one_row_moved.pack->addons.back().selected = !one_row_moved.pack->addons.back().selected;
  InstallView game_opened = full;
  game_opened.game_open = !game_opened.game_open;
  InstallViewTexts texts;
  for (const InstallView& view : {full, full, one_row_moved, full, InstallView{}, game_opened, game_opened}) {
    EXPECT_EQ(texts.text_of(view), install_view_to_json(view));
  }
}

}  // namespace
}  // namespace brenmar
