// The C interface of libmorvane-util-1.0.so.
#include "morvane-util.h"

#include <algorithm>
#include <stdexcept>

#include "board_listing.h"
#include "last_error.h"
#include "usb_session.h"

namespace {

mvu::IdFilter idFilter(int vendorId, int productId)
{
    if (vendorId < -1 || vendorId > 0xffff || productId < -1 || productId > 0xffff)
        throw std::invalid_argument("vendor and product ids must be 0..0xffff, or -1 for any");
    return {vendorId, productId};
}

} // namespace

extern "C" {

int MvuListBoards(int vendor_id, int product_id, MvuBoard* boards, int capacity, int* count)
{
    return mvu::guarded([&] {
        if (!count || capacity < 0 || (capacity > 0 && !boards))
            throw std::invalid_argument("MvuListBoards: count is NULL, or boards is NULL with a capacity");
        const auto filter = idFilter(vendor_id, product_id);
        mvu::UsbSession session;
        const auto found = mvu::listBoards(session.context(), filter);
        std::copy_n(found.begin(), std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity)), boards);
        *count = static_cast<int>(found.size());
        return MVU_OK;
    });
}

const char* MvuAccessText(MvuAccess access)
{
    switch (access) {
    case MVU_ACCESS_USABLE: return "usable";
    case MVU_ACCESS_NO_PERMISSION: return "no permission";
    case MVU_ACCESS_CLAIMED: return "claimed by another process";
    case MVU_ACCESS_GONE: return "gone";
    }
    return "unknown";
}

const char* MvuLastErrorText(void)
{
    return mvu::lastError();
}

} // extern "C"
