// A conversion worker, the real one but for how each copy is flushed, which
// the photo's name decides: a photo named "slow..." takes a second before
// its copy is named, one named "full..." takes a second and then fails as a
// full disk does; one named "ends..." takes a second and then ends the
// worker while its copy is being flushed, as a crash of the photo converted
// ahead would, the first time only (it leaves a file "ended" beside it).
// Every other photo's copy is flushed and named as usual. The second leaves
// the worker time to convert the next photo ahead.
#include "conversion_failure.h"
#include "converted_copy.h"
#include "exiv2_reading.h"
#include "worker/conversion_worker.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main()
{
    quorvel::silence_exiv2();
    return quorvel::serve_conversions([](const std::filesystem::path& file, quorvel::PreparedCopy& copy) {
        const std::u8string name = file.filename().u8string();
        if (name.starts_with(u8"slow") || name.starts_with(u8"full") || name.starts_with(u8"ends"))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::filesystem::path ended = file.parent_path() / "ended";
        if (name.starts_with(u8"ends") && !std::filesystem::exists(ended)) {
            std::ofstream{ended};
            std::_Exit(3);
        }
        if (name.starts_with(u8"full"))
            throw quorvel::ConversionFailure(quorvel::FailureCause::disk_full, "no space left on the disk");
        copy.name();
    });
}
