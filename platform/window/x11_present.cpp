#include "platform/window/x11_present.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

struct TX11Presenter {
  Display* display = nullptr;  // the presenter's own connection
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  bool shmAvailable = false;
  int completionType = -1;  // the type of the shared-memory completion event

  // The window as its events tell it.
  int width = 0, height = 0;
  bool gone = false;
  bool exposed = true;  // some of its pixels were lost: the whole picture is sent again
  // The picture the window shows and the one the image holds (TPictureChanges::frame; 0 when
  // none that can be named).
  uint64_t windowFrame = 0, imageFrame = 0;

  // The presenter's own image of the window's size, for pictures it copies (or fits) into it.
  XImage* image = nullptr;
  bool imageShared = false;
  XShmSegmentInfo shm{};
  TPictureFit lastFit;
  std::vector<int> columns;

  // The caller's segment, attached to the server, for pictures read where they lie; `image` a header
  // over the picture in it. `refused`: a segment the server would not attach.
  XShmSegmentInfo picture{};
  bool pictureAttached = false;
  int refusedSegment = -1;
  XImage* pictureImage = nullptr;

  bool inFlight = false;  // a shared put whose completion has not come yet
  std::vector<TPictureRect> rects;
  std::vector<XRectangle> clip;
  bool clipped = false;  // the GC clips to the last rectangles sent
  TX11PresentCost cost;
};

namespace {

// X errors while attaching shared memory (a display on another machine refuses it) are expected
// and must not reach the default handler, which ends the process.
bool s_attachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
  s_attachFailed = true;
  return 0;
}

// Attaches the segment to the server and waits for its answer; false when it refused.
bool Attach(Display* d, XShmSegmentInfo* segment) {
  s_attachFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteAttachError);
  Status ok = XShmAttach(d, segment);
  XSync(d, False);
  XSetErrorHandler(previous);
  return ok && !s_attachFailed;
}

void Take(TX11Presenter* p, const XEvent& e) {
  if (e.type == p->completionType) {
    p->inFlight = false;
    return;
  }
  switch (e.type) {
    case ConfigureNotify:
      if (e.xconfigure.window == p->window) {
        p->width = e.xconfigure.width;
        p->height = e.xconfigure.height;
      }
      break;
    case Expose: p->exposed = true; break;
    case DestroyNotify:
      if (e.xdestroywindow.window == p->window) p->gone = true;
      break;
    default: break;
  }
}

// Takes the events that have come, without waiting for more.
void TakeEvents(TX11Presenter* p) {
  while (XEventsQueued(p->display, QueuedAfterReading) > 0) {
    XEvent e;
    XNextEvent(p->display, &e);
    Take(p, e);
  }
}

// Returns once the server has read the last shared put: at once when its completion has come,
// else after a round trip (which also ends the wait when the put failed and no completion comes).
void WaitForPut(TX11Presenter* p) {
  if (!p->inFlight) return;
  TakeEvents(p);
  if (!p->inFlight) return;
  XSync(p->display, False);
  TakeEvents(p);
  p->inFlight = false;
}

void DropPictureSegment(TX11Presenter* p) {
  WaitForPut(p);
  if (p->pictureImage) {
    p->pictureImage->data = nullptr;
    XDestroyImage(p->pictureImage);
    p->pictureImage = nullptr;
  }
  if (p->pictureAttached) XShmDetach(p->display, &p->picture);
  p->pictureAttached = false;
  p->picture = XShmSegmentInfo();
}

// A header over the caller's picture in its segment, the segment attached; null when the server
// will not have it or the picture's rows are not the image's.
XImage* PictureImage(TX11Presenter* p, const uint8_t* bgra, int width, int height, int pitch,
                     const TPictureChanges& changes) {
  if (!p->shmAvailable || changes.segment < 0 || changes.segment == p->refusedSegment) return nullptr;
  char* base = const_cast<char*>(reinterpret_cast<const char*>(bgra)) - changes.segmentOffset;
  if (!p->pictureAttached || p->picture.shmid != changes.segment || p->picture.shmaddr != base) {
    DropPictureSegment(p);
    p->picture.shmid = changes.segment;
    p->picture.shmaddr = base;
    p->picture.readOnly = True;
    if (!Attach(p->display, &p->picture)) {
      p->refusedSegment = changes.segment;
      p->picture = XShmSegmentInfo();
      return nullptr;
    }
    p->pictureAttached = true;
  }
  XImage* image = p->pictureImage;
  if (!image || image->data != reinterpret_cast<const char*>(bgra) || image->width != width ||
      image->height != height) {
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    image = XShmCreateImage(p->display, p->visual, unsigned(p->depth), ZPixmap, nullptr, &p->picture,
                            unsigned(width), unsigned(height));
    p->pictureImage = image;
    if (!image) return nullptr;
    // The server finds the pixels at this address's distance from the segment's start.
    image->data = const_cast<char*>(reinterpret_cast<const char*>(bgra));
  }
  return image->bytes_per_line == pitch ? image : nullptr;
}

void DropImage(TX11Presenter* p) {
  if (!p->image) return;
  WaitForPut(p);
  if (p->imageShared) {
    XShmDetach(p->display, &p->shm);
    XSync(p->display, False);
    TakeEvents(p);
    shmdt(p->shm.shmaddr);
  }
  // The pixels are ours (shared segment or malloc'd below): the image struct alone goes to Xlib.
  if (!p->imageShared) std::free(p->image->data);
  p->image->data = nullptr;
  p->image->obdata = nullptr;
  XDestroyImage(p->image);
  p->image = nullptr;
  p->imageShared = false;
  p->imageFrame = 0;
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
  const bool attached = Attach(p->display, &p->shm);
  // Marked for removal now: the segment goes when both sides have let go of it, even after a crash.
  shmctl(p->shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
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
  XImage* image = XCreateImage(p->display, p->visual, unsigned(p->depth), ZPixmap, 0, nullptr,
                               unsigned(width), unsigned(height), 32, 0);
  if (!image) return false;
  image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
  if (!image->data) {
    XDestroyImage(image);
    return false;
  }
  p->image = image;
  return true;
}

// Sends p->rects of `image`: one put of the rectangle around them, clipped to them (one request
// for the server to copy only those, where a put each would cost it more than the copying). A
// shared put asks for the completion event.
void SendRects(TX11Presenter* p, XImage* image, bool shared) {
  for (const TPictureRect& r : p->rects) p->cost.pixelsSent += int64_t(r.width) * r.height;
  if (p->rects.empty()) return;
  TPictureRect around = p->rects[0];
  if (p->rects.size() == 1) {
    if (p->clipped) XSetClipMask(p->display, p->gc, None);
    p->clipped = false;
  } else {
    int right = 0, bottom = 0;
    p->clip.resize(p->rects.size());
    for (size_t i = 0; i < p->rects.size(); i++) {
      const TPictureRect& r = p->rects[i];
      p->clip[i] = XRectangle{short(r.x), short(r.y), static_cast<unsigned short>(r.width),
                              static_cast<unsigned short>(r.height)};
      around.x = std::min(around.x, r.x);
      around.y = std::min(around.y, r.y);
      right = std::max(right, r.x + r.width);
      bottom = std::max(bottom, r.y + r.height);
    }
    around.width = right - around.x;
    around.height = bottom - around.y;
    XSetClipRectangles(p->display, p->gc, 0, 0, p->clip.data(), int(p->clip.size()), YXBanded);
    p->clipped = true;
  }
  if (shared)
    XShmPutImage(p->display, p->window, p->gc, image, around.x, around.y, around.x, around.y,
                 unsigned(around.width), unsigned(around.height), True);
  else
    XPutImage(p->display, p->window, p->gc, image, around.x, around.y, around.x, around.y,
              unsigned(around.width), unsigned(around.height));
  p->inFlight = shared;
  XFlush(p->display);
}

}  // namespace

TX11Presenter* X11Present_Open(void* toolkitDisplay, unsigned long window) {
  Display* toolkit = static_cast<Display*>(toolkitDisplay);
  if (!toolkit || !window) return nullptr;
  Display* d = XOpenDisplay(DisplayString(toolkit));
  if (!d) return nullptr;
  // The size from here on comes from the window's events: chosen before the size is asked, so
  // that no change falls between the two.
  XSelectInput(d, Window(window), StructureNotifyMask | ExposureMask);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, Window(window), &attributes) || !attributes.visual) {
    XCloseDisplay(d);
    return nullptr;
  }
  // The picture's bytes B, G, R, A are the pixel 0xAARRGGBB in the server's least-significant-first
  // order; any other visual would need a conversion this program does not make.
  Visual* v = attributes.visual;
  bool usable = (attributes.depth == 24 || attributes.depth == 32) && v->red_mask == 0xFF0000 &&
                v->green_mask == 0xFF00 && v->blue_mask == 0xFF && ImageByteOrder(d) == LSBFirst;
  if (usable) {
    XImage* probe = XCreateImage(d, v, unsigned(attributes.depth), ZPixmap, 0, nullptr, 1, 1, 32, 0);
    usable = probe && probe->bits_per_pixel == 32;
    if (probe) XDestroyImage(probe);
  }
  if (!usable) {
    XCloseDisplay(d);
    return nullptr;
  }
  TX11Presenter* p = new TX11Presenter;
  p->display = d;
  p->window = Window(window);
  p->visual = v;
  p->depth = attributes.depth;
  p->width = attributes.width;
  p->height = attributes.height;
  p->gc = XCreateGC(d, p->window, 0, nullptr);
  p->shmAvailable = XShmQueryExtension(d) == True;
  if (p->shmAvailable) p->completionType = XShmGetEventBase(d) + ShmCompletion;
  return p;
}

void X11Present_Close(TX11Presenter* p) {
  if (!p) return;
  DropPictureSegment(p);
  DropImage(p);
  if (p->gc) XFreeGC(p->display, p->gc);
  XCloseDisplay(p->display);
  delete p;
}

bool X11Present_WindowSize(TX11Presenter* p, int* width, int* height) {
  if (!p) return false;
  TakeEvents(p);
  if (p->gone || p->width <= 0 || p->height <= 0) return false;
  *width = p->width;
  *height = p->height;
  return true;
}

bool X11Present_Show(TX11Presenter* p, const uint8_t* bgra, int width, int height, int pitch,
                     const TPictureChanges* changes, TPictureFit* fit, int* windowWidth, int* windowHeight) {
  *fit = TPictureFit();
  if (!p) return false;
  p->cost = TX11PresentCost();
  // Until this picture is shown, the window holds none that can be named.
  const uint64_t windowHeld = p->windowFrame;
  p->windowFrame = 0;
  int ww = 0, wh = 0;
  if (!X11Present_WindowSize(p, &ww, &wh)) return false;
  *windowWidth = ww;
  *windowHeight = wh;
  WaitForPut(p);
  const TPictureFit f = PictureFit_Compute(width, height, ww, wh);
  // A picture of the window's size whose changes since the one the window shows are known needs
  // only those sent; one the window lost pixels of, all of it.
  const bool fills = width == ww && height == wh;
  const bool known = fills && changes && changes->bits && changes->since != 0;
  auto ChooseRects = [&](uint64_t held) {
    // Clip rectangles are 16-bit: a window past that (never a screen's) is sent whole.
    if (known && held == changes->since && !p->exposed && ww <= 32767 && wh <= 32767)
      PictureChanges_Rects(*changes, width, height, &p->rects);
    else
      p->rects.assign(1, TPictureRect{0, 0, ww, wh});
    p->exposed = false;
  };

  // The picture lies in a segment the server can read: sent from there, nothing copied.
  if (XImage* image = fills && changes ? PictureImage(p, bgra, width, height, pitch, *changes) : nullptr) {
    ChooseRects(windowHeld);
    SendRects(p, image, true);
    p->windowFrame = changes->frame;
    *fit = f;
    return p->inFlight;
  }

  if (!EnsureImage(p, ww, wh)) return false;
  const uint64_t imageHeld = p->imageFrame;
  p->imageFrame = 0;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(p->image->data);
  const int imagePitch = p->image->bytes_per_line;
  if (known && imageHeld == changes->since && f == p->lastFit) {
    // The blocks themselves are copied; the server gets the rectangles around them.
    p->cost.pixelsCopied = PictureChanges_Copy(*changes, bgra, pitch, pixels, imagePitch, width, height);
  } else {
    PictureFit_Draw(bgra, width, height, pitch, pixels, ww, wh, imagePitch, f, !(f == p->lastFit),
                    &p->columns);
    p->cost.pixelsCopied = int64_t(f.width) * f.height;
  }
  ChooseRects(windowHeld);
  SendRects(p, p->image, p->imageShared);
  p->lastFit = f;
  p->imageFrame = p->windowFrame = changes ? changes->frame : 0;
  *fit = f;
  // The pixels went into the image: the caller's are free at once.
  return false;
}

void X11Present_FinishReading(TX11Presenter* p) {
  if (p) WaitForPut(p);
}

bool X11Present_ReadsSegments(const TX11Presenter* p) { return p && p->shmAvailable; }

void X11Present_Finish(TX11Presenter* p) {
  if (!p) return;
  XSync(p->display, False);
  TakeEvents(p);
  p->inFlight = false;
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

TX11PresentCost X11Present_LastCost(const TX11Presenter* p) { return p ? p->cost : TX11PresentCost(); }
