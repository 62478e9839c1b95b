/* Records every state the screen passes through, for tests that must see each frame a window shows.
 * Each time the root window reports damage, the whole screen is read once (shared memory) and
 * written to OUT as one byte per pixel: 0 unchanged since the start, 1 the page colour, 2 anything
 * else. Prints "ready WIDTH HEIGHT" once it has its first picture, "state MILLISECONDS" for each
 * state written, and ends when standard input closes.
 *
 *   screen_watch RRGGBB OUT
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int fail(const char* what) {
  fprintf(stderr, "screen_watch: %s\n", what);
  return 1;
}

/* The pixel as 0xRRGGBB, whatever the visual's masks. */
static unsigned long rgb_of(const XImage* image, unsigned long pixel) {
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  unsigned long rgb = 0;
  for (int i = 0; i < 3; ++i) {
    unsigned long mask = masks[i];
    unsigned long value = pixel & mask;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    rgb = (rgb << 8) | (value & 0xff);
  }
  return rgb;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    return fail("usage: screen_watch RRGGBB OUT");
  }
  const unsigned long page = strtoul(argv[1], NULL, 16);
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) {
    return fail("cannot open the output file");
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    return fail("cannot open the display");
  }
  int damage_event = 0;
  int damage_error = 0;
  if (!XShmQueryExtension(display) || !XDamageQueryExtension(display, &damage_event, &damage_error)) {
    return fail("the X server lacks MIT-SHM or DAMAGE");
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XShmSegmentInfo segment;
  memset(&segment, 0, sizeof segment);
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                      ZPixmap, NULL, &segment, (unsigned)width, (unsigned)height);
  if (image == NULL) {
    return fail("cannot create the shared image");
  }
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    return fail("cannot get shared memory");
  }
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  if (!XShmAttach(display, &segment)) {
    return fail("cannot attach the shared memory");
  }
  XSync(display, False);
  /* Marked for removal now, so it goes with the process however that ends. */
  shmctl(segment.shmid, IPC_RMID, NULL);

  const size_t pixels = (size_t)width * (size_t)height;
  unsigned long* start = malloc(pixels * sizeof *start);
  unsigned char* classes = malloc(pixels);
  if (start == NULL || classes == NULL) {
    return fail("out of memory");
  }
  const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  XSync(display, False);
  if (!XShmGetImage(display, root, image, 0, 0, AllPlanes)) {
    return fail("cannot read the screen");
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      start[(size_t)y * (size_t)width + (size_t)x] = XGetPixel(image, x, y);
    }
  }
  const double begin = now_ms();
  printf("ready %d %d\n", width, height);
  fflush(stdout);

  struct pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (XPending(display) == 0 && poll(watched, 2, -1) < 0) {
      return fail("poll failed");
    }
    if (watched[1].revents != 0) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) {
        break;
      }
    }
    int damaged = 0;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_event + XDamageNotify) {
        damaged = 1;
      }
    }
    if (!damaged) {
      continue;
    }
    /* Taken before the read, so a change during the read reports once more. */
    XDamageSubtract(display, damage, None, None);
    if (!XShmGetImage(display, root, image, 0, 0, AllPlanes)) {
      return fail("cannot read the screen");
    }
    const double at = now_ms() - begin;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = (size_t)y * (size_t)width + (size_t)x;
        const unsigned long pixel = XGetPixel(image, x, y);
        classes[i] = pixel == start[i] ? 0 : rgb_of(image, pixel) == page ? 1 : 2;
      }
    }
    if (fwrite(classes, 1, pixels, out) != pixels || fflush(out) != 0) {
      return fail("cannot write a state");
    }
    printf("state %.1f\n", at);
    fflush(stdout);
  }
  free(classes);
  free(start);
  fclose(out);
  XDamageDestroy(display, damage);
  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  image->data = NULL; /* the shared memory is not Xlib's to free */
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
