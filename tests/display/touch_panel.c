/* A touch screen for Weston in tests: a module that gives the compositor's
 * seat (one of its own when the back end has none) a touch device, driven
 * by lines read from the FIFO named by TOUCH_PANEL_FIFO:
 *   add                  the seat gains the touch screen
 *   remove               the seat loses it (a finger down is cancelled)
 *   down ID X Y          a touch point goes down at output pixel X, Y
 *   motion ID X Y        it moves
 *   up ID                it lifts
 *   frame                the end of a group of the above
 *   cancel               the compositor takes the touch sequence back
 *                        (the points stay down until their ups)
 *   pointer X Y          Weston's pointer moves there (whatever its back end
 *                        has seen of the X pointer); logs "touch panel:
 *                        pointer at X Y" once it is there
 * Loaded with weston --modules=/path/touch_panel.so. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <wayland-server.h>

/* libweston exports these but declares them in headers Debian does not
 * ship; the signatures are libweston 10's. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
void weston_seat_release(struct weston_seat *seat);
void weston_seat_init_touch(struct weston_seat *seat);
void weston_seat_release_touch(struct weston_seat *seat);
struct weston_touch_device *weston_touch_create_touch_device(struct weston_touch *touch, const char *syspath,
							      void *backend_data,
							      const struct weston_touch_device_ops *ops);
void weston_touch_device_destroy(struct weston_touch_device *device);
void notify_touch_normalized(struct weston_touch_device *device, const struct timespec *time, int touch_id,
			     double x, double y, const struct weston_point2d_device_normalized *norm,
			     int touch_type);
void notify_touch_frame(struct weston_touch_device *device);
void notify_touch_cancel(struct weston_touch_device *device);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
void notify_pointer_frame(struct weston_seat *seat);

/* What Weston calls in a module. */
int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct touch_panel {
	struct weston_compositor *compositor;
	struct weston_seat *seat;
	struct weston_seat own_seat; /* used when the back end has no seat */
	int owns_seat;
	struct weston_touch_device *device;
	int fd;
	struct wl_event_source *source;
	struct wl_listener destroy_listener;
	char line[256];
	size_t length;
};

static void add_touch(struct touch_panel *panel)
{
	if (panel->device)
		return;
	weston_seat_init_touch(panel->seat);
	panel->device = weston_touch_create_touch_device(panel->seat->touch_state, "test-touch-panel", NULL, NULL);
}

static void remove_touch(struct touch_panel *panel)
{
	if (!panel->device)
		return;
	weston_touch_device_destroy(panel->device);
	panel->device = NULL;
	weston_seat_release_touch(panel->seat);
}

static void touch(struct touch_panel *panel, int id, double x, double y, int type)
{
	struct timespec now;

	if (!panel->device)
		return;
	clock_gettime(CLOCK_MONOTONIC, &now);
	notify_touch_normalized(panel->device, &now, id, x, y, NULL, type);
}

/* Weston 10 tells the client nothing of a cancel; the panel does, as a
 * compositor that takes the touch sequence back would. The touch points
 * stay down until their ups, which the client must ignore. */
static void cancel(struct touch_panel *panel)
{
	struct weston_touch *touch = panel->seat->touch_state;
	struct wl_resource *resource;

	notify_touch_cancel(panel->device);
	if (!touch->focus)
		return;
	wl_resource_for_each(resource, &touch->focus_resource_list)
		wl_touch_send_cancel(resource);
}

static void move_pointer(struct touch_panel *panel, double x, double y)
{
	struct weston_pointer *pointer = panel->seat->pointer_state;
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	notify_motion_absolute(panel->seat, &now, x, y);
	notify_pointer_frame(panel->seat);
	weston_log("touch panel: pointer at %d %d\n", wl_fixed_to_int(pointer->x), wl_fixed_to_int(pointer->y));
}

static void run_line(struct touch_panel *panel, const char *line)
{
	int id;
	double x, y;

	if (strcmp(line, "add") == 0)
		add_touch(panel);
	else if (strcmp(line, "remove") == 0)
		remove_touch(panel);
	else if (sscanf(line, "down %d %lf %lf", &id, &x, &y) == 3)
		touch(panel, id, x, y, WL_TOUCH_DOWN);
	else if (sscanf(line, "motion %d %lf %lf", &id, &x, &y) == 3)
		touch(panel, id, x, y, WL_TOUCH_MOTION);
	else if (sscanf(line, "up %d", &id) == 1)
		touch(panel, id, 0, 0, WL_TOUCH_UP);
	else if (strcmp(line, "frame") == 0 && panel->device)
		notify_touch_frame(panel->device);
	else if (strcmp(line, "cancel") == 0 && panel->device)
		cancel(panel);
	else if (sscanf(line, "pointer %lf %lf", &x, &y) == 2 && panel->seat->pointer_state)
		move_pointer(panel, x, y);
	else
		weston_log("touch panel: unknown command '%s'\n", line);
}

static int read_fifo(int fd, uint32_t mask, void *data)
{
	struct touch_panel *panel = data;
	char buffer[1024];
	ssize_t n;

	(void)mask;
	while ((n = read(fd, buffer, sizeof buffer)) > 0) {
		for (ssize_t i = 0; i < n; i++) {
			if (buffer[i] != '\n') {
				if (panel->length < sizeof panel->line - 1)
					panel->line[panel->length++] = buffer[i];
				continue;
			}
			panel->line[panel->length] = '\0';
			panel->length = 0;
			run_line(panel, panel->line);
		}
	}
	return 0;
}

static void compositor_destroyed(struct wl_listener *listener, void *data)
{
	struct touch_panel *panel = wl_container_of(listener, panel, destroy_listener);

	(void)data;
	wl_event_source_remove(panel->source);
	close(panel->fd);
	remove_touch(panel);
	if (panel->owns_seat)
		weston_seat_release(&panel->own_seat);
	free(panel);
}

int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("TOUCH_PANEL_FIFO");
	struct touch_panel *panel;

	(void)argc;
	(void)argv;
	if (!path) {
		weston_log("touch panel: TOUCH_PANEL_FIFO is not set\n");
		return -1;
	}
	panel = calloc(1, sizeof *panel);
	if (!panel)
		return -1;
	/* Opened for writing too, so that a writer closing it is no end. */
	panel->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (panel->fd < 0) {
		weston_log("touch panel: cannot open %s: %s\n", path, strerror(errno));
		free(panel);
		return -1;
	}
	panel->compositor = compositor;
	if (wl_list_empty(&compositor->seat_list)) {
		weston_seat_init(&panel->own_seat, compositor, "default");
		panel->owns_seat = 1;
		panel->seat = &panel->own_seat;
	} else {
		panel->seat = wl_container_of(compositor->seat_list.next, panel->seat, link);
	}
	panel->source = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), panel->fd,
					     WL_EVENT_READABLE, read_fifo, panel);
	panel->destroy_listener.notify = compositor_destroyed;
	wl_signal_add(&compositor->destroy_signal, &panel->destroy_listener);
	return 0;
}
