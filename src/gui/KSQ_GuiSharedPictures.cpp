#include "gui/KSQ_GuiSharedPictures.h"

#include "platform/KSQ_PngImage.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_StoredDescription.h"

#include <map>
#include <mutex>
#include <optional>

namespace {
struct TPictureTable
{
    std::mutex Lock;
    // Entries stay when their picture has gone (a handful of names): only the weak count is left of them.
    std::map<std::string, std::weak_ptr<const TBitmap>, std::less<>> Pictures;
};

TPictureTable& Table()
{
    static TPictureTable table;
    return table;
}

std::shared_ptr<const TBitmap> DecodePicture(const std::string& name)
{
    const std::optional<TResourceEntry> resource = LookupResource("PNG", name);
    if (!resource)
        throw EResNotFound("Resource " + name + " not found");
    // Not make_shared: the pixels go with the last holder, not with the table's weak reference.
    auto picture = std::shared_ptr<TBitmap>(new TBitmap());
    LoadBitmapFromPng(*picture, {resource->Data, resource->Size});  // the bytes live as long as the binary
    if (picture->PixelFormat() != TPixelFormat::pf24bit)
        picture->SetPixelFormat(TPixelFormat::pf24bit);
    return picture;
}
}  // namespace

std::shared_ptr<const TBitmap> SharedPicture(const std::string& name)
{
    TPictureTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    std::weak_ptr<const TBitmap>& slot = table.Pictures[name];
    if (std::shared_ptr<const TBitmap> held = slot.lock())
        return held;
    std::shared_ptr<const TBitmap> picture = DecodePicture(name);
    slot = picture;
    return picture;
}

int SharedPicturesHeld()
{
    TPictureTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    int held = 0;
    for (const auto& [name, picture] : table.Pictures)
        held += picture.expired() ? 0 : 1;
    return held;
}
