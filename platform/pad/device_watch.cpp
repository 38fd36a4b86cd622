#include "platform/pad/device_watch.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace pad {
namespace {

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}
bool InputNode(const char* name) { return StartsWith(name, "event") || StartsWith(name, "js"); }
bool HidNode(const char* name) { return StartsWith(name, "hidraw"); }

// True when `folder` holds an entry `wanted` accepts that this process may read.
bool AnyReadable(const std::string& folder, bool (*wanted)(const char*)) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir))
    if (wanted(e->d_name) && access((folder + "/" + e->d_name).c_str(), R_OK) == 0) {
      found = true;
      break;
    }
  closedir(dir);
  return found;
}

// Nodes appear (created or moved in) and then get the permissions that let a user open them.
constexpr uint32_t kNotices = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

}  // namespace

DeviceWatch::DeviceWatch(std::string devFolder) : m_dev(std::move(devFolder)) {}
DeviceWatch::~DeviceWatch() { Stop(); }

bool DeviceWatch::MaybeDevices() const {
  return AnyReadable(m_dev + "/input", InputNode) || AnyReadable(m_dev, HidNode);
}

bool DeviceWatch::Start() {
  Stop();
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return false;
  m_devWatch = inotify_add_watch(m_fd, m_dev.c_str(), kNotices);
  if (m_devWatch < 0) {
    Stop();
    return false;
  }
  WatchInputFolder();
  return true;
}

void DeviceWatch::WatchInputFolder() {
  m_inputWatch = inotify_add_watch(m_fd, (m_dev + "/input").c_str(), kNotices);
}

bool DeviceWatch::Changed() {
  if (m_fd < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      const char* name = e->len ? e->name : "";
      if (e->mask & IN_Q_OVERFLOW) {
        changed = true;
      } else if (e->wd == m_devWatch) {
        if (std::strcmp(name, "input") == 0) {
          // The input folder is new (or back): watch it; nodes made before the watch are found by
          // the caller's next look.
          WatchInputFolder();
          changed = true;
        } else if (HidNode(name)) {
          changed = true;
        }
      } else if (e->wd == m_inputWatch) {
        if (e->mask & IN_IGNORED)
          m_inputWatch = -1;  // the folder went away
        else if (InputNode(name))
          changed = true;
      }
    }
  }
  return changed;
}

void DeviceWatch::Stop() {
  if (m_fd >= 0) close(m_fd);
  m_fd = m_devWatch = m_inputWatch = -1;
}

}  // namespace pad
