// An iSCSI target of a test's own: Debian's tgtd on 127.0.0.1 only, at a
// free port and with a control port of its own (so that it neither meets
// another test's target nor a system one), started and stopped by the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class IscsiTarget {
public:
    // Starts tgtd in `work`; on failure skipReason() (no tgtd, not root) or
    // failure() says why.
    explicit IscsiTarget(const std::string& work);
    ~IscsiTarget();
    IscsiTarget(const IscsiTarget&) = delete;
    IscsiTarget& operator=(const IscsiTarget&) = delete;

    const std::string& skipReason() const { return skipReason_; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }

    // The disk file as LUN 1 of target `tid` named `iqn` (refusing writes
    // when `readOnly`); "" or what failed.
    std::string exportDisk(int tid, const std::string& iqn, const std::string& disk, bool readOnly = false);
    // The target gone, its disk written through and closed; "" or what failed.
    std::string removeDisk(int tid);

    // Ends tgtd (the targets still there first); true when it ended.
    bool stop();

private:
    std::string admin(const std::string& arguments);

    std::string work_;
    std::string skipReason_;
    std::string failure_;
    pid_t pid_ = -1;
    int port_ = 0;
    int controlPort_ = 0;
    std::vector<int> exported_;
};
