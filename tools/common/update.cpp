#include "client_update.h"

#include <algorithm>
#include <chrono>

#include "pelta/session.h"

namespace client {

namespace {

constexpr uint8_t kStepAwaitC = 0xC0;
constexpr uint8_t kStepBlock = 0xC1;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kReportProgress = 0x10;
constexpr uint8_t kReportResult = 0x11;
constexpr uint16_t kSliceMs = 200;
constexpr uint16_t kAbortMs = 2000;

using Clock = std::chrono::steady_clock;

struct Cancelled {};

class Run {
public:
    Run(pelta_session* s, const std::vector<uint8_t>& image, const UpdateOptions& o,
        const std::function<void(const UpdateProgress&)>& progress, const std::function<bool()>& cancelled)
        : m_h(s), m_image(image), m_o(o), m_progress(progress), m_cancelled(cancelled)
    {
        m_r.blocks = UpdateBlocks(image.size(), o.format);
        m_p.blocks = m_r.blocks;
        m_p.imageBytes = image.size();
    }

    UpdateResult Go()
    {
        const auto begin = Clock::now();
        if (!Begin()) {
            m_r.outcome = UpdateResult::Outcome::Refused;  // nothing to abort: the update never began
        } else {
            try {
                if (Transfer()) {
                    m_r.outcome = m_r.value == 0 ? UpdateResult::Outcome::Updated : UpdateResult::Outcome::Failed;
                } else {
                    Abort();
                }
            } catch (const Cancelled&) {
                m_r.outcome = UpdateResult::Outcome::Cancelled;
                Abort();
            }
        }
        m_r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        return m_r;
    }

private:
    bool Fail(int32_t rc, std::string step, std::string hint = {})
    {
        m_r.outcome = UpdateResult::Outcome::Failed;
        m_r.rc = rc;
        m_r.step = std::move(step);
        m_r.hint = std::move(hint);
        return false;
    }

    void Tell()
    {
        if (m_progress) {
            m_progress(m_p);
        }
    }

    void CheckCancel()
    {
        if (m_cancelled && m_cancelled()) {
            throw Cancelled{};
        }
    }

    bool Begin()
    {
        std::vector<uint8_t> count;
        if (m_o.sendCount) {
            count = {static_cast<uint8_t>(m_r.blocks >> 8), static_cast<uint8_t>(m_r.blocks & 0xFF)};
        }
        const int32_t rc =
            pelta_grl_update(m_h, m_o.beginSub, static_cast<uint16_t>(count.size()), count.data(), m_o.stepMs);
        if (rc != RC_OK) {
            Fail(rc, "beginning the update");
            return false;
        }
        Tell();
        return true;
    }

    // Waits for `step` in slices, so that a cancellation is seen while the reader takes its time.
    int32_t Sliced(const std::function<int32_t(uint16_t)>& step, uint16_t limitMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
        int32_t rc = RC_TIMEOUT;
        while (rc == RC_TIMEOUT && Clock::now() < until) {
            CheckCancel();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            rc = step(static_cast<uint16_t>(std::clamp<long long>(left, 1, kSliceMs)));
            CheckCancel();
        }
        return rc;
    }

    bool Transfer()
    {
        int32_t rc = Sliced([this](uint16_t ms) { return pelta_grl_update(m_h, kStepAwaitC, 0, nullptr, ms); },
                            m_o.stepMs);
        if (rc != RC_OK) {
            return Fail(rc, "waiting for the reader's transfer request ('C')");
        }
        m_p.phase = UpdateProgress::Phase::Blocks;
        const size_t data = m_o.format.DataBytes();
        for (size_t i = 0; i < m_r.blocks; ++i) {
            CheckCancel();
            const auto block = UpdateBlock(m_image, i, m_o.format);
            rc = pelta_grl_update(m_h, kStepBlock, static_cast<uint16_t>(block.size()), block.data(), m_o.stepMs);
            CheckCancel();  // a signal cuts a step short: its failure is the cancellation's
            const std::string step = "sending block " + std::to_string(i + 1) + " of " + std::to_string(m_r.blocks);
            if (rc == RC_BAD_REPLY || rc == RC_TIMEOUT) {
                // A reader that takes another format answers a block with junk, NAKs or silence.
                return Fail(rc, step,
                            "the reader may take another block format than " + m_o.format.Name() +
                                " (the format is the reader firmware's; the emulator's is set by --update-format)");
            }
            if (rc != RC_OK) {
                return Fail(rc, step);
            }
            m_r.sent = i + 1;
            m_p.block = m_r.sent;
            m_p.bytes = std::min(m_image.size(), m_r.sent * data);
            Tell();
        }
        if (m_o.endWithEot) {
            const uint8_t eot = kEot;
            rc = pelta_grl_update(m_h, kStepBlock, 1, &eot, m_o.stepMs);
            if (rc != RC_OK) {
                return Fail(rc, "ending the transfer (EOT)");
            }
        }
        m_p.phase = UpdateProgress::Phase::Reports;
        for (;;) {
            uint8_t code = 0;
            uint8_t value = 0;
            rc = Sliced([&](uint16_t ms) { return pelta_grl_recv_update(m_h, &code, &value, ms); }, m_o.reportMs);
            if (rc != RC_OK) {
                return Fail(rc, "awaiting the reader's update report");
            }
            ++m_r.reports;
            if (code == kReportResult) {
                m_r.value = value;
                if (value != 0) {
                    m_r.rc = value;
                    m_r.step = "installing the firmware";
                }
                return true;
            }
            if (code == kReportProgress) {
                ++m_p.reports;
                Tell();
            }
        }
    }

    void Abort()
    {
        m_r.aborted = true;
        m_r.abortRc = pelta_grl_update(m_h, m_o.abortSub, 0, nullptr, kAbortMs);
        // Once the blocks are in, the reader's reports share the abort's command code: a report
        // already on its way is taken for the abort's answer (its code as the status). The
        // reader has the abort by then and sends no more, so the abort goes once more.
        if (m_p.phase == UpdateProgress::Phase::Reports &&
            (m_r.abortRc == kReportProgress || m_r.abortRc == kReportResult)) {
            m_r.abortRc = pelta_grl_update(m_h, m_o.abortSub, 0, nullptr, kAbortMs);
        }
    }

    pelta_session* m_h;
    const std::vector<uint8_t>& m_image;
    const UpdateOptions& m_o;
    const std::function<void(const UpdateProgress&)>& m_progress;
    const std::function<bool()>& m_cancelled;
    UpdateResult m_r;
    UpdateProgress m_p;
};

}  // namespace

UpdateResult RunUpdate(pelta_session* s, const std::vector<uint8_t>& image, const UpdateOptions& options,
                       const std::function<void(const UpdateProgress&)>& progress,
                       const std::function<bool()>& cancelled)
{
    return Run(s, image, options, progress, cancelled).Go();
}

const char* OutcomeName(UpdateResult::Outcome outcome)
{
    switch (outcome) {
    case UpdateResult::Outcome::Updated:
        return "updated";
    case UpdateResult::Outcome::Failed:
        return "failed";
    case UpdateResult::Outcome::Refused:
        return "refused";
    case UpdateResult::Outcome::Cancelled:
        return "cancelled";
    }
    return "?";
}

}  // namespace client
