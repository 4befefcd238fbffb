/*
 * Checks, before the image is built, that the items not left out fit the chosen floppy: it counts
 * each folder's entries and the root's entries against the format's limit, then sums the clusters
 * of files and folders against the capacity.
 */
#include <string>
#include <vector>

#include "tools/distpack/disk_job.h"

namespace distpack {
namespace {

// Rounds up: 1025 bytes in 512-byte clusters gives (1025 + 511) / 512 = 3, and an empty file takes
// no cluster.
uint64_t clusters_for(uint64_t bytes, uint64_t cluster) { return (bytes + cluster - 1) / cluster; }

}  // namespace

bool check_fits(DiskJob& job) {
    const Tree& t = job.t;
    // One slot per item, used only for folders: at 32 bytes an entry, a folder holding 30 items
    // has 32 entries, 1024 bytes, two 512-byte clusters.
    std::vector<uint64_t> entries(t.items.size(), 2);  // a folder's "." and ".."
    uint64_t root_entries = job.opt.label.empty() ? 0 : 1;
    for (const Item& it : t.items) {
        if (it.left_out) continue;
        if (it.parent < 0)
            ++root_entries;
        else
            ++entries[static_cast<size_t>(it.parent)];
    }
    if (root_entries > job.format->root_entries)
        return job.fail(job.src + ": the root folder of a " + job.disk + " holds " +
                        std::to_string(job.format->root_entries) + " entries; this one needs " +
                        std::to_string(root_entries) + (job.opt.label.empty() ? "" : " with the label"));
    uint64_t need = 0;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const Item& it = t.items[i];
        if (it.left_out) continue;
        need += it.dir ? clusters_for(entries[i] * 32, job.cluster) : clusters_for(it.size, job.cluster);
    }
    const uint64_t need_bytes = need * job.cluster;
    if (need_bytes > job.capacity)
        return job.fail(job.src + ": does not fit on a " + job.disk + ": it needs " + std::to_string(need_bytes) +
                        " bytes, " + std::to_string(need_bytes - job.capacity) + " more than the " +
                        std::to_string(job.capacity) + " it holds");
    return true;
}

}  // namespace distpack
