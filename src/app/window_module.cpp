#include "app/window_module.h"

#include <dlfcn.h>

#include <string>

#include "core/user_error.h"
#include "shell/gtk_webkit_module.h"

namespace quillmoor::app {

namespace fs = std::filesystem;

fs::path find_window_module(const fs::path& exe_dir, const fs::path& installed_relative,
                            const fs::path& installed_fixed) {
  const fs::path dir = platform::first_program_folder(
      exe_dir, installed_relative, installed_fixed, [](const fs::path& folder) {
        std::error_code ec;
        return fs::is_regular_file(folder / shell::kWindowModuleFile, ec);
      });
  return dir.empty() ? dir : dir / shell::kWindowModuleFile;
}

void run_window(bridge::DesktopApi& api, const platform::Locations& locations) {
  const fs::path module = find_window_module(
      platform::executable_dir(), QUILLMOOR_WINDOW_MODULE_FROM_BINDIR, QUILLMOOR_WINDOW_MODULE_DIR);
  if (module.empty()) {
    throw UserError(std::string("找不到窗口模块 ") + shell::kWindowModuleFile +
                    "，请重新安装 Quillmoor记事本");
  }
  // Every symbol is bound now, so a module that does not fit this program fails
  // here with its reason rather than later inside the window. The module stays
  // loaded for the rest of the process: the window's libraries keep threads.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw UserError("无法加载窗口模块 " + module.string() + "：" + dlerror());
  }
  auto entry = reinterpret_cast<shell::WindowEntry>(dlsym(handle, shell::kWindowEntry));
  if (entry == nullptr) {
    throw UserError("窗口模块 " + module.string() + " 缺少入口 " + shell::kWindowEntry);
  }
  entry(api, locations);
}

}  // namespace quillmoor::app
