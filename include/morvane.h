/**
 * @file
 * morvane.h - the application interface of libmorvane-1.0.so, the host driver
 * for USB 3.0 boards built around an FX3 USB controller with an FPGA behind it.
 *
 * Conventions shared by every function below:
 *
 * Error ids.  Every function that can fail returns 0 on success or a non-zero
 * error id.  Pass the id, once, to MvGetLastErrorText() to get the failure's
 * text; until then the text is kept by the library.  Ids are counted upward
 * from -833531904 (0xCE515000); 0 and MV_ERROR_UNRECORDED are never handed
 * out as ordinary ids.
 *
 * Error texts.  Errors of the library's own checks read
 * "message [source-file:line]", e.g. "Invalid handle. [baseapi/src/object_manager.h:50]".
 * Errors of the USB layer read "message: LIBUSB_ERROR_NAME", e.g.
 * "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT".
 * Range checks give "bad numeric conversion: negative overflow" or
 * "bad numeric conversion: positive overflow".
 *
 * Handles.  MvOpen() hands out a handle for an open board.  Handles are counted
 * upward from -833531904, separately from error ids, and are never reused.
 * A handle that is not open gives "Invalid handle.".
 *
 * Text buffers.  Functions that return a text write all MV_TEXT_BUFFER_SIZE
 * bytes of the caller's buffer: the text (at most 16383 bytes), then zeros.
 *
 * Threads.  Any number of threads may call at once.  MvInit, MvCleanup,
 * MvEnumerate, MvOpen and MvClose run exclusively: they wait for running calls
 * to finish and keep new ones out (a waiting one is not starved by a stream of
 * other calls).  The other handle calls run in parallel with one another;
 * calls on the same board are serialised by the board.  MvGetVersion,
 * MvSetLogLevel and MvGetLastErrorText take no global lock.  A call waiting on
 * a board that never answers, with time-out 0, therefore holds up the next
 * exclusive call, and behind it every later one, for as long as it waits.
 * A thread cancelled inside a call (pthread_cancel) unwinds out of it with
 * the locks released; inside a USB transfer that leaves libusb's state
 * unknown, so cancel only threads that wait elsewhere (e.g. in the pauses of
 * an FPGA configuration).
 *
 * Log lines go to standard output: "ERR: " lines when LogLevel > 0, "WRN: "
 * lines when LogLevel > 1, "DBG: " lines (one per handle call) when LogLevel > 2.
 * Each line is written whole: lines of different threads never mix.
 *
 * Pointers are not checked unless stated: pass valid memory of the stated size.
 *
 * Each function below names its errors (Errors) and how it runs beside
 * other calls (Threads: exclusive, alone; shared, beside other shared calls).
 * The functions come in groups: @ref library, @ref boards, @ref transfers,
 * @ref identity, @ref firmware and @ref fpga.
 */
#ifndef MORVANE_H
#define MORVANE_H

#include <stdint.h>

/** Marks the functions and variables of the interface (visible in the library). */
#if defined(MORVANE_BUILDING_LIBRARY)
#define MV_API __attribute__((visibility("default")))
#else
#define MV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @defgroup library The library as a whole
 * Version, start and stop of the USB layer, error texts, log lines.
 * @{
 */

/**
 * The version of this header.  MvGetVersion() reports the version of the
 * library that is loaded, so an application can compare the two.
 */
#define MV_VERSION_MAJOR 1
#define MV_VERSION_MINOR 0 /**< the header's minor version (see MV_VERSION_MAJOR) */
#define MV_VERSION_PATCH 0 /**< the header's patch level (see MV_VERSION_MAJOR) */

/** Size of every text buffer that the library fills. */
#define MV_TEXT_BUFFER_SIZE 16384

/**
 * Returned when a failure could not be filed (memory exhausted while recording
 * its text, or the global lock could not be taken).  MvGetLastErrorText() gives
 * a fixed text for it, any number of times.
 */
#define MV_ERROR_UNRECORDED (-1)

/**
 * Threshold of the log lines, initially 2 (errors and warnings).  0 or a
 * negative value silences all lines; 3 or more adds the debug lines.  May be
 * read and written by the application directly; MvSetLogLevel() does the same.
 */
extern MV_API int LogLevel;

/**
 * @brief The library's version.
 *
 * Writes 1, 0 and 0 through major, minor and patch: the MV_VERSION_MAJOR,
 * MV_VERSION_MINOR and MV_VERSION_PATCH the library was built with.
 * Works in every state, before MvInit() too.
 * @threads Takes no lock.
 * @param[out] major the library's major version
 * @param[out] minor its minor version
 * @param[out] patch its patch level
 * @return 0
 */
MV_API int MvGetVersion(int* major, int* minor, int* patch);

/**
 * @brief Set LogLevel.
 *
 * Any value is accepted and stored unchanged.
 * @threads Takes no lock; takes effect for the log checks that start after it.
 * @param level the new LogLevel
 * @return 0
 */
MV_API int MvSetLogLevel(int level);

/**
 * @brief Start the USB layer (libusb).
 *
 * Must come before MvEnumerate() and every call that follows it.  Calling it
 * again while the layer runs keeps the running layer, its open boards and its
 * enumeration list, and returns 0; one MvCleanup() stops it.
 * @errors "Libusb initialization failed: LIBUSB_ERROR_...".
 * @threads Exclusive.
 * @return 0 or an error id
 */
MV_API int MvInit(void);

/**
 * @brief Close every open board, forget the enumeration list and stop the USB layer.
 *
 * Every handle becomes invalid, and MvOpen() needs a new MvEnumerate() (old
 * indices give "Enum id out of range.").  MvInit() may be called again
 * afterwards.
 * @threads Exclusive.
 * @return 0 or an error id
 */
MV_API int MvCleanup(void);

/**
 * @brief Exchange an error id for its text, once.
 *
 * buffer: MV_TEXT_BUFFER_SIZE bytes, all of them written: the text (cut after
 * 16383 bytes), then zeros.  A second call with the same id, or an id the
 * library does not hold (0, never handed out, already collected), leaves the
 * buffer all zeros (the empty text).  MV_ERROR_UNRECORDED gives a fixed text.
 * Texts not collected stay in memory (about 100 bytes each), and collecting
 * one scans the table.
 * @threads Any thread may collect any id.  Takes only the error table's own
 * lock.  Two threads collecting the same id at the same moment may both get
 * the text.
 * @param errorId an id a call returned
 * @param[out] buffer MV_TEXT_BUFFER_SIZE bytes for the text
 */
MV_API void MvGetLastErrorText(int errorId, char* buffer);

/** @} */

/**
 * @defgroup boards Boards: enumeration and handles
 * Finding the boards on the bus, opening and closing them.
 * @{
 */

/**
 * @brief List the attached boards with this USB vendor and product id.
 *
 * Scans the bus: reads every device's descriptor, and opens each device with
 * these ids briefly (claim, reset, close) to see whether it is free; devices
 * of other ids are left alone.  A matching device in use (by this process or
 * another) is left out with the warning
 * "WRN:    Device with V:P vvvv:pppp already in use.".  The new list replaces
 * the previous one; boards that are open stay open and keep their handles.
 * count: receives the number of boards found, indexed 0 .. count-1 for MvOpen()
 * in bus order (bus number, then the port path from the root hub), so that
 * an index names the same board in every scan while the boards stay put.
 * The count is written only on success.
 * @errors "USB layer not initialized." before MvInit() or after MvCleanup();
 * "Enumeration failed: ...", "Device information gathering failed: ...".
 * @threads Exclusive.
 * @param vendorId the USB vendor id of the boards
 * @param productId their USB product id
 * @param[out] count the number of boards found
 * @return 0 or an error id
 */
MV_API int MvEnumerate(uint16_t vendorId, uint16_t productId, int* count);

/**
 * @brief Open the board at an index of the last MvEnumerate() list.
 *
 * Claims its interface 0 and resets it.
 * handle: receives the new handle, only on success (a failed call uses none).
 * @errors "Enum id out of range."; "Device already open." when the board at
 * that index is open; "Can't open device: ...",
 * "Can't claim device (run as root or adjust udev rules): ...",
 * "Failed to reset device: ...".
 * @threads Exclusive.
 * @param index the board's index in the last MvEnumerate() list
 * @param[out] handle the new handle
 * @return 0 or an error id
 */
MV_API int MvOpen(int index, int* handle);

/**
 * @brief Release the board's interface, close it and retire the handle.
 *
 * The board can then be opened again (by its old index or after a new
 * MvEnumerate(), or by another process).
 * @errors "Invalid handle.".
 * @threads Exclusive.
 * @param handle an open board's handle
 * @return 0 or an error id
 */
MV_API int MvClose(int handle);

/** @} */

/**
 * @defgroup transfers Transfers: the FPGA address space
 * Blocks and 32-bit registers, and the time-out of the transfers.
 * @{
 */

/**
 * @brief Write length bytes to the FPGA address space, starting at address.
 *
 * MvReadBlock() is its reading half.
 * data: length bytes to send / room for length bytes to receive.
 * length: 0 to 16777215 (0xFFFFFF).
 * flags: bit 0 set asks the board for a fixed address (no increment); the
 * other bits are ignored.
 * The read buffer may be partly written after a failure.  A bulk endpoint that
 * stalled is cleared (CLEAR_FEATURE(ENDPOINT_HALT)) before the error is
 * returned, so the next transfer works.  After a failed read the next read
 * first clears the IN endpoint, so that an answer that came too late is never
 * taken as its data.
 * @errors "bad numeric conversion: negative overflow" for a negative length
 * (checked before the handle); "Invalid handle."; "Packet size too large."
 * above 0xFFFFFF (nothing is sent); USB errors, e.g.
 * "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT";
 * after a configuration whose Done request failed, the text of
 * MvProgramFpgaFromMemory() (nothing is sent).
 * @par On the wire
 * For programs that talk to a board without this library: each call is one
 * command, an 8192-byte header packet on bulk OUT 0x02 (control word: length
 * in bits 0-23, bit 30 set for incrementing addresses, bit 31 set for a
 * write; then the address; both little-endian), a write's data after it
 * filled out to a multiple of 8192 bytes, a read's answer on bulk IN 0x86
 * filled out the same way.  A board serves one command at a time: a header
 * that comes while an answer is unread ends that answer and halts bulk IN,
 * so the next IN transfer stalls rather than return another command's data.
 * @threads Shared; transfers on one board are serialised.
 * @debugline "  Write %i bytes to addr 0x%08x, flags = 0x%08x" /
 * "  Read %i bytes from addr 0x%08x, flags = 0x%08x".
 * @param handle an open board's handle
 * @param address the first address
 * @param data length bytes to send
 * @param length 0 to 0xFFFFFF
 * @param flags bit 0: one fixed address
 * @return 0 or an error id
 */
MV_API int MvWriteBlock(int handle, uint32_t address, void* data, int length, int flags);
/**
 * @brief Read length bytes from the FPGA address space, starting at address.
 *
 * The reading half of MvWriteBlock(): the same lengths, flags, errors and
 * threads.
 * @param handle an open board's handle
 * @param address the first address
 * @param[out] data room for length bytes
 * @param length 0 to 0xFFFFFF
 * @param flags bit 0: one fixed address
 * @return 0 or an error id
 */
MV_API int MvReadBlock(int handle, uint32_t address, void* data, int length, int flags);

/**
 * @brief Write one 32-bit register.
 *
 * @errors "Invalid handle."; USB errors; as MvWriteBlock().
 * @threads Shared.
 * @debugline "  Write register 0x%08x = 0x%08x".
 * @param handle an open board's handle
 * @param address the register's address
 * @param value the value to write
 * @return 0 or an error id
 */
MV_API int MvWriteRegister(int handle, uint32_t address, uint32_t value);

/**
 * @brief Read one 32-bit register.
 *
 * *value is written only on success.
 * @errors "Invalid handle."; USB errors; as MvReadBlock().
 * @threads Shared.
 * @debugline "  Read register 0x%08x", then on success "    = 0x%08x".
 * @param handle an open board's handle
 * @param address the register's address
 * @param[out] value the register's value
 * @return 0 or an error id
 */
MV_API int MvReadRegister(int handle, uint32_t address, uint32_t* value);

/**
 * @brief Set the time-out of every later USB transfer of this board.
 *
 * In milliseconds, initially 1000; 0 waits without limit.
 * A value set while an FPGA configuration of the board is under way may not
 * last: the configuration puts back the time-out it found before the design
 * transfer.
 * @errors "Invalid handle.".
 * @threads Shared; does not wait for a running transfer.
 * @debugline "  Set timeout to N ms.".
 * @param handle an open board's handle
 * @param timeoutMs the time-out in ms; 0 waits without limit
 * @return 0 or an error id
 */
MV_API int MvSetTimeout(int handle, uint32_t timeoutMs);

/** @} */

/**
 * @defgroup firmware FX3 firmware
 * The version of the firmware a board runs.  Loading firmware into a board
 * that waits in the FX3 boot loader is MvuLoadFirmware() of morvane-util.h,
 * or Fx3Device::downloadFx3Firmware() of the classes.
 * @{
 */

/**
 * @brief The board firmware's major and minor number.
 *
 * third is always set to 0.  All three are written only on success.
 * @errors "Invalid handle."; "Failed control transfer: ..."; "Short reply to
 * control request 2: N of 4 bytes." when the board answers with fewer bytes.
 * @threads Shared.
 * @debugline "  Read firmware version.".
 * @param handle an open board's handle
 * @param[out] major the firmware's major number
 * @param[out] minor its minor number
 * @param[out] third always 0
 * @return 0 or an error id
 */
MV_API int MvGetFirmwareVersion(int handle, int* major, int* minor, int* third);

/** @} */

/**
 * @defgroup identity Identity records
 * The serial number, derivate and user id a board keeps.
 * @{
 */

/**
 * @brief The board's serial number, as a text.
 *
 * The serial number (up to 16 bytes), as MvGetDerivateInfo() gives the
 * derivate information (up to 31) and MvGetUserId() the user id (up to 64),
 * in buffer (MV_TEXT_BUFFER_SIZE bytes, all written on success, left
 * untouched on failure).  Unwritten records read as the empty text.
 * @errors "Invalid handle."; "Failed control transfer: ..."; "Short reply to
 * control request 8: N of SIZE bytes." when the board answers with fewer bytes
 * than the record has.
 * @threads Shared.
 * @debugline "  Read serial number." / "  Read derivate info." / "  Read user id.".
 * @param handle an open board's handle
 * @param[out] buffer MV_TEXT_BUFFER_SIZE bytes for the serial number
 * @return 0 or an error id
 */
MV_API int MvGetSerialNumber(int handle, char* buffer);
/**
 * @brief The board's derivate information, as a text.
 *
 * As MvGetSerialNumber(): the same buffer, errors and threads.
 * @param handle an open board's handle
 * @param[out] buffer MV_TEXT_BUFFER_SIZE bytes for the text
 * @return 0 or an error id
 */
MV_API int MvGetDerivateInfo(int handle, char* buffer);
/**
 * @brief The board's user id, as a text.
 *
 * As MvGetSerialNumber(): the same buffer, errors and threads.
 * @param handle an open board's handle
 * @param[out] buffer MV_TEXT_BUFFER_SIZE bytes for the text
 * @return 0 or an error id
 */
MV_API int MvGetUserId(int handle, char* buffer);

/**
 * @brief The board's derivate id, 0 to 127.
 *
 * *derivateId is written only on success.
 * @errors "Invalid handle."; "Failed control transfer: ..."; "Short reply to
 * control request 8: N of 32 bytes.";
 * "bad numeric conversion: negative overflow" for an unwritten record.
 * @threads Shared.
 * @debugline "  Read derivate id.".
 * @param handle an open board's handle
 * @param[out] derivateId the derivate id
 * @return 0 or an error id
 */
MV_API int MvGetDerivateId(int handle, int* derivateId);

/**
 * @brief Store a user id text of at most 63 bytes on the board.
 *
 * userId: zero-terminated; copied before the handle is looked up.
 * @errors "User id is limited to 63 bytes." (also logged as an "ERR: " line;
 * nothing is sent); a null pointer gives the standard library's text;
 * "Invalid handle."; "Failed control transfer: ...".
 * @threads Shared.
 * @debugline "  Set user id.".
 * @param handle an open board's handle
 * @param userId the new user id, zero-terminated
 * @return 0 or an error id
 */
MV_API int MvSetUserId(int handle, const char* userId);

/** @} */

/**
 * @defgroup fpga FPGA configuration
 * Configuring the FPGA from a design in memory or in a file, and its reset.
 * @{
 */

/**
 * @brief Configure the FPGA from a design in memory.
 *
 * compressed == 0: data holds size raw configuration bytes, sent unchanged; the
 * handle is checked first and the data is not read for an invalid handle.
 * compressed != 0: data holds a compressed design (4-byte little-endian size,
 * then a zlib stream) of size bytes in all, unpacked before the handle is
 * checked.
 * Between the InitB check and the Done request the board takes every bulk
 * byte as design; a failure there still sends the Done request, so block
 * transfers work on afterwards.  If the Done request itself fails, its USB
 * error is returned and the board may still be taking bytes as design: block
 * and register transfers on the handle then fail with "FPGA configuration did
 * not finish (its Done request failed): configure the FPGA again or reopen
 * the board." until a configuration gets its Done request through or the
 * board is reopened (MvClose, MvOpen).
 * @errors "Invalid design size." for a negative size; "Failed to decompress
 * FPGA design."; "Decompressed size not equal to expected size.";
 * "bad numeric conversion: positive overflow" for a design of 2^31 bytes or
 * more; "Invalid handle."; "FPGA - InitB has not been toggled.";
 * "FPGA - Done pin has not been toggled, data corruption or invalid design."
 * (also when the level's reply is empty);
 * the transfer's own error when the design transfer fails (its USB error,
 * or why the design file could not be read); USB errors.
 * @threads Shared; the board is busy for the whole configuration (up to 10 s
 * for the transfer, then 300 ms of resets).
 * @debugline "  Program FPGA from memory ptr 0x%08x with size %i".
 * @param handle an open board's handle
 * @param data the design
 * @param size the design's bytes
 * @param compressed 0 for raw configuration bytes, else the compressed format
 * @return 0 or an error id
 */
MV_API int MvProgramFpgaFromMemory(int handle, void* data, int size, int compressed);

/**
 * @brief Configure the FPGA from a raw design file.
 *
 * The file's bytes are sent with the bit order of each byte reversed.  The
 * file is read before the handle is checked.
 * @errors "Can't open file: PATH"; "Not a regular file: PATH"; "Failed to read
 * file: PATH"; "bad numeric conversion: positive overflow" for a file of 2^31
 * bytes or more; a null path gives the standard library's text; then as
 * MvProgramFpgaFromMemory().
 * @threads Shared.
 * @debugline "  Program FPGA from file: PATH".
 * @param handle an open board's handle
 * @param path the raw design file
 * @return 0 or an error id
 */
MV_API int MvProgramFpgaFromBin(int handle, const char* path);

/**
 * @brief Send the FPGA reset request alone.
 *
 * @errors "Invalid handle."; "Failed control transfer: ...".
 * @threads Shared.
 * @debugline "  Reset FPGA.".
 * @param handle an open board's handle
 * @return 0 or an error id
 */
MV_API int MvResetFpga(int handle);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_H */
