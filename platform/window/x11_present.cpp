#include "platform/window/x11_present.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <vector>

struct TX11Presenter {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  bool shmAvailable = false;

  XImage* image = nullptr;
  bool imageShared = false;
  XShmSegmentInfo shm{};
  TPictureFit lastFit;
  std::vector<int> columns;
};

namespace {

// X errors while attaching shared memory (a display on another machine refuses it) are expected
// and must not reach the default handler, which ends the process.
bool s_attachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
  s_attachFailed = true;
  return 0;
}

void DropImage(TX11Presenter* p) {
  if (!p->image) return;
  if (p->imageShared) {
    XShmDetach(p->display, &p->shm);
    XSync(p->display, False);
    shmdt(p->shm.shmaddr);
  }
  // The pixels are ours (shared segment or malloc'd below): the image struct alone goes to Xlib.
  if (!p->imageShared) std::free(p->image->data);
  p->image->data = nullptr;
  p->image->obdata = nullptr;
  XDestroyImage(p->image);
  p->image = nullptr;
  p->imageShared = false;
  p->lastFit = TPictureFit();
}

XImage* SharedImage(TX11Presenter* p, int width, int height) {
  XImage* image = XShmCreateImage(p->display, p->visual, unsigned(p->depth), ZPixmap, nullptr, &p->shm,
                                  unsigned(width), unsigned(height));
  if (!image) return nullptr;
  p->shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  if (p->shm.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  p->shm.shmaddr = static_cast<char*>(shmat(p->shm.shmid, nullptr, 0));
  if (p->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(p->shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return nullptr;
  }
  image->data = p->shm.shmaddr;
  p->shm.readOnly = True;
  s_attachFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteAttachError);
  Status ok = XShmAttach(p->display, &p->shm);
  XSync(p->display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the segment goes when both sides have let go of it, even after a crash.
  shmctl(p->shm.shmid, IPC_RMID, nullptr);
  if (!ok || s_attachFailed) {
    shmdt(p->shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

bool EnsureImage(TX11Presenter* p, int width, int height) {
  if (p->image && p->image->width == width && p->image->height == height) return true;
  DropImage(p);
  if (p->shmAvailable) {
    p->image = SharedImage(p, width, height);
    if (p->image) {
      p->imageShared = true;
      return true;
    }
    p->shmAvailable = false;  // refused once, refused again: plain requests from now on
  }
  XImage* image =
      XCreateImage(p->display, p->visual, unsigned(p->depth), ZPixmap, 0, nullptr, unsigned(width), unsigned(height), 32, 0);
  if (!image) return false;
  image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
  if (!image->data) {
    XDestroyImage(image);
    return false;
  }
  p->image = image;
  return true;
}

}  // namespace

TX11Presenter* X11Present_Open(void* display, unsigned long window) {
  Display* d = static_cast<Display*>(display);
  if (!d || !window) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, Window(window), &attributes) || !attributes.visual) return nullptr;
  // The picture's bytes B, G, R, A are the pixel 0xAARRGGBB in the server's least-significant-first
  // order; any other visual would need a conversion this program does not make.
  Visual* v = attributes.visual;
  if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF || ImageByteOrder(d) != LSBFirst)
    return nullptr;
  XImage* probe = XCreateImage(d, v, unsigned(attributes.depth), ZPixmap, 0, nullptr, 1, 1, 32, 0);
  if (!probe) return nullptr;
  const bool fourBytes = probe->bits_per_pixel == 32;
  XDestroyImage(probe);
  if (!fourBytes) return nullptr;
  TX11Presenter* p = new TX11Presenter;
  p->display = d;
  p->window = Window(window);
  p->visual = v;
  p->depth = attributes.depth;
  p->gc = XCreateGC(d, p->window, 0, nullptr);
  p->shmAvailable = XShmQueryExtension(d) == True;
  return p;
}

void X11Present_Close(TX11Presenter* p) {
  if (!p) return;
  DropImage(p);
  if (p->gc) XFreeGC(p->display, p->gc);
  delete p;
}

bool X11Present_WindowSize(TX11Presenter* p, int* width, int* height) {
  if (!p) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(p->display, p->window, &root, &x, &y, &w, &h, &border, &depth) || w == 0 || h == 0) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

void X11Present_Show(TX11Presenter* p, const uint8_t* bgra, int width, int height, int pitch, TPictureFit* fit,
                     int* windowWidth, int* windowHeight) {
  *fit = TPictureFit();
  int ww = 0, wh = 0;
  if (!p || !X11Present_WindowSize(p, &ww, &wh)) return;
  *windowWidth = ww;
  *windowHeight = wh;
  if (!EnsureImage(p, ww, wh)) return;
  TPictureFit f = PictureFit_Compute(width, height, ww, wh);
  const bool clearBars = !(f == p->lastFit);
  PictureFit_Draw(bgra, width, height, pitch, reinterpret_cast<uint8_t*>(p->image->data), ww, wh,
                  p->image->bytes_per_line, f, clearBars, &p->columns);
  p->lastFit = f;
  if (p->imageShared)
    XShmPutImage(p->display, p->window, p->gc, p->image, 0, 0, 0, 0, unsigned(ww), unsigned(wh), False);
  else
    XPutImage(p->display, p->window, p->gc, p->image, 0, 0, 0, 0, unsigned(ww), unsigned(wh));
  // The shared pixels are written again by the next picture: wait until the server has read them.
  XSync(p->display, False);
  *fit = f;
}

bool X11Present_CoverScreenIfUnmanaged(TX11Presenter* p) {
  if (!p) return false;
  XWindowAttributes window{};
  if (!XGetWindowAttributes(p->display, p->window, &window) || !window.screen) return false;
  XWindowAttributes root{};
  if (!XGetWindowAttributes(p->display, window.root, &root)) return false;
  // A window manager is the client that redirects the root's children's configuration: the root's
  // event masks, all clients' together, show whether one does.
  if (root.all_event_masks & SubstructureRedirectMask) return false;
  XMoveResizeWindow(p->display, p->window, 0, 0, unsigned(root.width), unsigned(root.height));
  XRaiseWindow(p->display, p->window);
  XFlush(p->display);
  return true;
}

bool X11Present_UsesSharedMemory(const TX11Presenter* p) { return p && p->imageShared; }
