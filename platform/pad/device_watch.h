// Whether a controller could be attached, and notice of device nodes appearing, read from the device
// folder alone. SDL's joystick layer parses its whole controller database when it starts (about five
// million instructions, a tenth of a game's start-up); with no node it could open it starts later,
// when one appears.
#pragma once
#include <string>

namespace pad {

class DeviceWatch {
 public:
  // `devFolder` is /dev outside the tests.
  explicit DeviceWatch(std::string devFolder = "/dev");
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // True when there is a node SDL could open as a joystick: an input event or joystick node
  // (input/event*, input/js*) or a raw HID node (hidraw*) this process may read. Never false when
  // SDL could open one; true for other readable devices too (a mouse, a security key).
  bool MaybeDevices() const;

  // Starts noticing nodes created in the device folder and its input folder or given other
  // permissions (the input folder is watched once it exists). False when they cannot be watched.
  bool Start();
  bool Watching() const { return m_fd >= 0; }
  // True when such a node (or the input folder) was created or changed since the last call, or
  // notices were lost; reads every pending notice without waiting.
  bool Changed();
  void Stop();

 private:
  void WatchInputFolder();

  std::string m_dev;
  int m_fd = -1;
  int m_devWatch = -1;
  int m_inputWatch = -1;
};

}  // namespace pad
