#include "ExternalCommands.h"

#include "PathText.h"
#include "Shredder.h"

#include "support/KVBGeneral.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

std::vector<std::string> BuildExternalCommand(const std::string& commandTemplate, const std::string& argument)
{
    // The template is split into words here and the argument is put into a
    // word afterwards, so nothing in a file name (blanks, quotes, "$(...)",
    // ";") can split a word or reach a shell: there is none.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false; // a word has begun, even if it is an empty ""
    bool quoted = false;
    for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
        const char c = commandTemplate[i];
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '%' && i + 1 < commandTemplate.size() && commandTemplate[i + 1] == 's') {
            word += argument;
            inWord = true;
            ++i;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

namespace engine
{

fs::path externalTarget(platform::Files& files, const fs::path& item)
{
    const fs::path target = GetShortPath(files, item);
    return target.empty() ? item : target;
}

std::size_t externalCommandLimit()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return 2 * static_cast<std::size_t>(cores == 0 ? 1 : cores);
}

ExternalJobs::ExternalJobs(platform::Processes& processes, platform::Files& files, std::size_t limit)
    : m_processes(processes), m_files(files), m_limit(std::max<std::size_t>(limit, 1))
{
}

ExternalJobs::~ExternalJobs()
{
    (void)finish();
}

bool ExternalJobs::start(const std::string& commandTemplate, const fs::path& item)
{
    while (m_running.size() >= m_limit) {
        reapOldest();
    }
    const std::vector<std::string> argv =
        BuildExternalCommand(commandTemplate, pathText(externalTarget(m_files, item)));
    platform::SysError error = 0;
    std::unique_ptr<platform::Process> process = argv.empty() ? nullptr : m_processes.startProcess(argv, error);
    if (!process) {
        note(item, argv.empty() ? std::string("the command is empty")
                                : "the command " + quotedPath(argv.front()) +
                                      " could not be started: " + platform::errorText(error));
        return false;
    }
    m_running.push_back({std::move(process), argv.front(), item});
    return true;
}

bool ExternalJobs::finish()
{
    while (!m_running.empty()) {
        reapOldest();
    }
    return m_firstError.empty();
}

void ExternalJobs::reapOldest()
{
    Job job = std::move(m_running.front());
    m_running.pop_front();
    const platform::SysResult<int> status = job.process->wait();
    if (!status.ok()) {
        note(job.item, "the command " + quotedPath(job.program) +
                           " could not be waited for: " + platform::errorText(status.error));
    } else if (status.value != 0) {
        note(job.item,
             "the command " + quotedPath(job.program) + " exited with status " + std::to_string(status.value));
    }
}

void ExternalJobs::note(const fs::path& item, const std::string& error)
{
    if (m_firstError.empty()) {
        m_firstItem = item;
        m_firstError = error;
    }
}

} // namespace engine
