// A host that hears the reasons of failures the way doc/host.md shows: the
// run log lines of libMorvik through its host services, those of libcalib
// through the log hook. Fails unless each library's line names the file it
// could not read.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <calib/calib.h>
#include <morvik/core/runlog.h>
#include <morvik/core/vectorfile.h>
#include <morvik/platform/halder/baseshape.h>
#include <morvik/platform/host/host_services.h>

class ReasonHost : public HeadlessHost {
public:
    void OnRunLogLine(RunLogLevel level, const std::wstring& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, text);
    }
    bool Heard(const std::wstring& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.second.find(part) != std::wstring::npos) return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<RunLogLevel, std::wstring>> m_lines;
};

struct CalibLines {
    std::mutex mutex;
    std::vector<std::string> lines;
};

static void OnCalibLine(int level, const char* text, void* user) {
    auto* kept = static_cast<CalibLines*>(user);
    std::lock_guard<std::mutex> lock(kept->mutex);
    kept->lines.push_back(std::to_string(level) + " " + text);
}

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    auto host = std::make_shared<ReasonHost>();
    SetHost(host);
    CalibLines calibLines;
    SetCalibLogHook(OnCalibLine, &calibLines);

    const std::string plt = dir + "/no such plot.plt";
    const std::wstring widePlt(plt.begin(), plt.end());
    CBaseShape* group = nullptr;
    const bool imported = LoadVectorFileCore(widePlt.c_str(), &group, false);
    if (group != nullptr) {
        group->FreeShapePtr();
        delete group;
    }
    RunLog::Flush(INFINITE);

    const std::string ucf = dir + "/no such field.ucf";
    const std::wstring wideUcf(ucf.begin(), ucf.end());
    CalibParam record;
    const bool loaded = InitCalib(&wideUcf, &record);
    SetCalibLogHook(nullptr, nullptr);  // before calibLines goes away

    bool calibHeard = false;
    for (const std::string& line : calibLines.lines) {
        std::printf("calib: %s\n", line.c_str());
        calibHeard = calibHeard || line.find(ucf) != std::string::npos;
    }
    const bool morvikHeard = host->Heard(widePlt);
    std::printf("morvik: %s\n", morvikHeard ? "the missing plot is named" : "no line names the missing plot");
    SetHost(nullptr);
    return !imported && !loaded && morvikHeard && calibHeard ? 0 : 1;
}
