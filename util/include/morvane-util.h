/**
 * @file
 * morvane-util.h - libmorvane-util-1.0.so, the companion of libmorvane-1.0.so
 * for what tools and bindings share beyond the driver's interface: finding
 * boards without touching them, waiting for a board, watching arrivals and
 * departures, and loading FX3 firmware through the C interface.
 *
 * Nothing here but MvuLoadFirmware opens, claims or resets a device: the
 * listing reads the USB descriptors libusb caches and the device's sysfs
 * entry (serial, interface drivers) and asks the file system whether the
 * device node could be opened (access(2), no open).  A board that the
 * driver would refuse is listed with the reason (MvuAccess), so a tool can
 * name the cause before it tries.
 *
 * Conventions:
 * Results.  Functions return MVU_OK (0) on success, MVU_TIMEOUT (1) when a
 * wait ran out, MVU_ERROR (-1) on failure; after MVU_ERROR,
 * MvuLastErrorText() gives the failure's text for the calling thread, e.g.
 * "libusb_init failed: LIBUSB_ERROR_OTHER".
 * Ids.  vendor_id and product_id arguments take 0..0xffff, or -1 for any.
 * Threads.  Every function may be called from any thread; a watcher belongs
 * to one thread at a time.  Each call but MvuLoadFirmware uses a libusb
 * context of its own, never the driver's.  MvuLoadFirmware goes through the
 * driver's classes and so its context: it holds a share of it for its length,
 * started when the application has not called MvInit, and ended only when the
 * application has not (or has called MvCleanup), so that a load beside boards
 * the application holds open leaves them working.
 */
#ifndef MORVANE_UTIL_H
#define MORVANE_UTIL_H

#include <stdint.h>

/** Marks the functions of the interface (visible in the library). */
#if defined(MORVANE_UTIL_BUILDING_LIBRARY)
#define MVU_API __attribute__((visibility("default")))
#else
#define MVU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MVU_OK 0         /**< success */
#define MVU_TIMEOUT 1    /**< a wait ran out */
#define MVU_ERROR (-1)   /**< failure: MvuLastErrorText() says which */

/** Size of MvuBoard::port_path, the terminating zero included. */
#define MVU_PORT_PATH_SIZE 32
/** Size of MvuBoard::serial, the terminating zero included. */
#define MVU_SERIAL_SIZE 128

/** Whether the driver could open the board now, found without opening it. */
typedef enum MvuAccess {
    MVU_ACCESS_USABLE = 0,        /**< nothing stands in the way */
    MVU_ACCESS_NO_PERMISSION = 1, /**< the device node refuses this user (udev rule missing) */
    MVU_ACCESS_CLAIMED = 2,       /**< an interface is claimed: another program (or another
                                     handle of this one) holds it, or a kernel driver */
    MVU_ACCESS_GONE = 3           /**< the device left the bus since libusb saw it */
} MvuAccess;

/** One device as the bus shows it. */
typedef struct MvuBoard {
    uint16_t vendor_id;                  /**< USB vendor id */
    uint16_t product_id;                 /**< USB product id */
    uint8_t bus;                         /**< bus number, 1.. */
    uint8_t address;                     /**< device address on the bus; new after each re-enumeration */
    /** Bus and ports from the root hub as sysfs names the device: "1-2", "1-2.4".
        Stable across re-enumeration and replug into the same port. */
    char port_path[MVU_PORT_PATH_SIZE];
    int speed_mbps;                      /**< link rate: 12, 480, 5000, 10000, 20000; 0 unknown */
    /** The serial string from sysfs (read by the kernel at enumeration), "" when
        the device has none or it cannot be read without opening the device. */
    char serial[MVU_SERIAL_SIZE];
    MvuAccess access;                    /**< whether the driver could open it now */
} MvuBoard;

/**
 * @brief The devices with these ids, by bus and port, without opening any.
 *
 * Fills up to capacity entries of boards and sets *count to the number that
 * match, which may be larger than capacity: call again with room for *count.
 * @param vendor_id 0..0xffff, or -1 for any
 * @param product_id 0..0xffff, or -1 for any
 * @param[out] boards room for capacity entries; may be NULL when capacity is 0
 * @param capacity the entries boards has room for
 * @param[out] count the number of devices that match
 * @return MVU_OK or MVU_ERROR
 */
MVU_API int MvuListBoards(int vendor_id, int product_id, MvuBoard* boards, int capacity, int* count);

/** Which boards a wait or watch is about. */
typedef struct MvuMatch {
    int vendor_id;         /**< 0..0xffff, or -1 for any */
    int product_id;        /**< 0..0xffff, or -1 for any */
    const char* serial;    /**< the sysfs serial, exactly; NULL for any */
    const char* port_path; /**< e.g. "1-2"; NULL for any */
} MvuMatch;

/**
 * @brief Waits until a matching board is on the bus.
 *
 * Returns at once when one is.  Uses libusb hotplug where libusb has it, the
 * device list every 50 ms otherwise.  A board that has just arrived is given
 * up to 1 s (within timeout_ms) for its device node to appear before its
 * access is reported as MVU_ACCESS_GONE.
 * @param match the boards waited for
 * @param timeout_ms the longest wait; -1 waits without limit
 * @param[out] found the board that matched; may be NULL
 * @return MVU_OK, MVU_TIMEOUT or MVU_ERROR
 */
MVU_API int MvuWaitForBoard(const MvuMatch* match, int timeout_ms, MvuBoard* found);

/** A watch of arrivals and departures, from MvuWatchOpen(). */
typedef struct MvuWatcher MvuWatcher;
/** An arrival or a departure. */
typedef struct MvuEvent {
    int arrived;    /**< 1 arrival, 0 departure */
    MvuBoard board; /**< the board; at a departure as last seen, access MVU_ACCESS_GONE */
} MvuEvent;
/**
 * @brief Starts watching arrivals and departures of the boards with these ids.
 *
 * The watcher reports the boards present at once, as arrivals, then every
 * change: a board that leaves and comes back (a replug, a re-enumeration) is
 * a departure and an arrival, with a new address.
 * @param vendor_id 0..0xffff, or -1 for any
 * @param product_id 0..0xffff, or -1 for any
 * @param[out] watcher the new watcher, for MvuWatchNext(); MvuWatchClose() ends it
 * @return MVU_OK or MVU_ERROR
 */
MVU_API int MvuWatchOpen(int vendor_id, int product_id, MvuWatcher** watcher);
/**
 * @brief The next arrival or departure.
 *
 * @param watcher a watcher from MvuWatchOpen()
 * @param timeout_ms the longest wait; -1 waits without limit
 * @param[out] event filled on MVU_OK
 * @return MVU_OK, MVU_TIMEOUT or MVU_ERROR
 */
MVU_API int MvuWatchNext(MvuWatcher* watcher, int timeout_ms, MvuEvent* event);
/**
 * @brief Ends a watch and frees the watcher.
 *
 * @param watcher a watcher from MvuWatchOpen(); not used afterwards
 */
MVU_API void MvuWatchClose(MvuWatcher* watcher);

/**
 * @brief Loads an FX3 boot image into a boot-loader board, which starts it.
 *
 * This opens, claims and resets that board, as any download must.  The image
 * is checked first, before the board is looked for: a file over 1 MiB is
 * refused unread, and so is an image that make-fw-image would refuse (no
 * section; a section at an address that is not a multiple of 4, overlapping
 * another or running past 4 GiB; the entry address outside every section) or
 * whose sections hold more than the FX3's 512 KiB of RAM, e.g. "section 1 at
 * 0x40000002: the address is not a multiple of 4; a forced load sends it
 * anyway".  With timeout_ms other than 0, then waits for the board to come
 * back on the same port with the firmware ids.  Failures give the driver's
 * texts, e.g. "Failed control transfer: LIBUSB_ERROR_NO_DEVICE".
 * @param loader_vendor_id the boot loader's vendor id
 * @param loader_product_id the boot loader's product id
 * @param index the board among the devices with loader ids (0.., by bus and port)
 * @param path the boot image file
 * @param firmware_vendor_id the vendor id the firmware answers with
 * @param firmware_product_id the product id the firmware answers with
 * @param timeout_ms 0: no wait; else the longest wait for the board's return, -1 without limit
 * @param[out] back the board come back with the firmware ids; may be NULL
 * @return MVU_OK, MVU_TIMEOUT when the board does not come back, or MVU_ERROR
 */
MVU_API int MvuLoadFirmware(int loader_vendor_id, int loader_product_id, int index, const char* path,
                            int firmware_vendor_id, int firmware_product_id, int timeout_ms, MvuBoard* back);

/** Flag of MvuLoadFirmwareWithFlags: send an image that breaks the rules of
 * MvuLoadFirmware or exceeds the RAM (not a file over 1 MiB, nor one the
 * driver's parser refuses). */
#define MVU_FIRMWARE_FORCE 1u

/**
 * @brief MvuLoadFirmware with flags.
 *
 * @param loader_vendor_id the boot loader's vendor id
 * @param loader_product_id the boot loader's product id
 * @param index the board among the devices with loader ids (0.., by bus and port)
 * @param path the boot image file
 * @param firmware_vendor_id the vendor id the firmware answers with
 * @param firmware_product_id the product id the firmware answers with
 * @param timeout_ms 0: no wait; else the longest wait for the board's return, -1 without limit
 * @param flags 0, or MVU_FIRMWARE_FORCE; other bits are refused
 * @param[out] back the board come back with the firmware ids; may be NULL
 * @return MVU_OK, MVU_TIMEOUT when the board does not come back, or MVU_ERROR
 */
MVU_API int MvuLoadFirmwareWithFlags(int loader_vendor_id, int loader_product_id, int index, const char* path,
                                     int firmware_vendor_id, int firmware_product_id, int timeout_ms,
                                     unsigned flags, MvuBoard* back);

/**
 * @brief A fixed English text for an access state.
 *
 * @param access the state
 * @return "usable", "no permission", "claimed by another process", "gone";
 * "unknown" for other values
 */
MVU_API const char* MvuAccessText(MvuAccess access);

/**
 * @brief The text of the calling thread's last MVU_ERROR.
 *
 * @return the text, "" when there was none; valid until the thread's next call
 */
MVU_API const char* MvuLastErrorText(void);

#ifdef __cplusplus
}
#endif

#endif
