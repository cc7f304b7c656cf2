// A bridge on a temporary data folder and program folder.
#pragma once

#include <memory>

#include "bridge/desktop_api.h"
#include "core/log.h"
#include "support/test_support.h"

namespace quillmoor::bridge {

class BridgeTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    quillmoor::testing::write_text(app_dir() / "assets" / "status" / "hotblood-working.jpg",
                                   "working-picture");
    quillmoor::testing::write_text(app_dir() / "assets" / "status" / "cow-thinking.jpg",
                                   "thinking-picture");
    locations_ = platform::resolve_locations(app_dir());
    core::set_log_file(locations_.log_file);
  }
  void TearDown() override { core::set_log_file({}); }

  fs::path app_dir() const { return root() / "app"; }

  // Starts the bridge on a notebook file holding `document`. The bridge the test had
  // open ends first: left running, it would take the new file for another writer's.
  std::unique_ptr<DesktopApi> start_with(const json::object& document) {
    close_open_bridge();
    quillmoor::testing::write_text(locations_.data_file, core::to_json_indented(document));
    return std::make_unique<DesktopApi>(locations_);
  }

  // The notebook as written on disk.
  json::object saved_document() const {
    return core::parse_json(quillmoor::testing::read_text(locations_.data_file))->get_object();
  }

  std::size_t backup_count() const {
    if (!fs::exists(locations_.backup_dir)) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(locations_.backup_dir), fs::directory_iterator()));
  }

  // Ends the bridge the test holds open, if any.
  virtual void close_open_bridge() {}

  platform::Locations locations_;
};

}  // namespace quillmoor::bridge
