/*
 * Ties one endpoint to a session with the device library and to a link that carries the requests.
 * A connection is scanned first, then opened, then searched or exported from; searches and exports
 * move on as the caller pumps the link. The link's messages and started jobs are kept under a
 * mutex of their own until the command line code takes them.
 */
#include "logger_connection.h"

#include <chrono>
#include <cstdlib>

#include "export_options.h"
#include "qm_gui/text_logger.h"
#include "qm_os/environment.h"
#include "qm_os/sleep.h"

namespace qm_logger::cli {

namespace {

using std::chrono::steady_clock;

// The network interface whose IPv4 network holds `address`; the first one when none does.
std::string interface_towards(uint32_t address) {
    uint16_t n = 0;
    if (qmdev_api_get_netif_cnt(&n) != 0 || n == 0) return {};
    std::string first;
    for (uint16_t i = 0; i < n; ++i) {
        const char* name = nullptr;
        const char* ip = nullptr;
        const char* mask = nullptr;
        // An interface without a name cannot be returned, so it is passed over and does not become
        // the fallback either.
        if (qmdev_api_get_netif_name(i, &name) != 0 || !name) continue;
        if (first.empty()) first = name;
        qmdev_api_get_netif_ip(i, &ip);
        qmdev_api_get_netif_mask(i, &mask);
        const auto a = parse_ipv4(ip ? ip : "");
        const auto m = parse_ipv4(mask ? mask : "");
        if (a && m && (*a & *m) == (address & *m)) return name;
    }
    return first;
}

// The condition is tested after each pump, so it sees what that pump changed. False means that the
// time ran out.
template <class Cond>
bool pump_until(logger_connection& c, Cond cond, std::chrono::milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
        c.pump();
        if (cond()) return true;
        qm_os::sleep_for_ms(5);
    }
    return false;
}

}  // namespace

// Stops the link in the destructor body, while the mutex, messages and jobs that its callbacks use
// still exist.
cli_link::~cli_link() { stop_device_link(); }

void cli_link::notify(const std::string& text) {
    std::lock_guard<std::mutex> lk(m_);
    messages_.push_back(text);
}

void cli_link::export_started(const std::vector<logger_export_job_t>& jobs) {
    std::lock_guard<std::mutex> lk(m_);
    jobs_ = jobs;
}

// Hands out messages oldest first, each one once; nullopt means that none is waiting and does not
// block.
std::optional<std::string> cli_link::take_message() {
    std::lock_guard<std::mutex> lk(m_);
    if (messages_.empty()) return std::nullopt;
    std::string m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

std::vector<logger_export_job_t> cli_link::started_jobs() const {
    std::lock_guard<std::mutex> lk(m_);
    return jobs_;
}

// An empty variable counts as unset. Two separators in a row give an empty item, which is skipped;
// an item without a port gets 47800, and one that is still no valid endpoint is left out.
std::vector<std::string> configured_endpoints() {
    const char* env = std::getenv("QMDEV_BASE_DEVICES");
    const std::string list = env && *env ? env : "127.0.0.1:47800";
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find_first_of(", ;", pos);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        if (item.find(':') == std::string::npos) item += ":47800";
        if (valid_endpoint(item)) out.push_back(item);
    }
    return out;
}

logger_connection::logger_connection(std::string endpoint)
    : endpoint_(std::move(endpoint)),
      session_(std::make_shared<logger_session>(nullptr)),
      link_(std::make_unique<cli_link>(session_)) {}

// The link is stopped before the handle is closed, so that it does not go on working with a closed
// one.
logger_connection::~logger_connection() {
    link_->stop_device_link();
    if (session_->opened) {
        qmdev_api_close(session_->handle);
        session_->opened = false;
    }
}

bool logger_connection::scan() {
    // The library scans the endpoints this variable names: this one alone.
    qm_os::set_environment("QMDEV_BASE_DEVICES", endpoint_);
    // The handle is created once and kept, so scanning again reuses it. The address in the
    // endpoint picks the network interface.
    if (session_->handle == 0) {
        const auto address = parse_ipv4(endpoint_.substr(0, endpoint_.rfind(':')));
        const create_config c = make_create_config(interface_towards(address.value_or(0)).c_str());
        uint64_t h = 0;
        if (qmdev_api_create(&c, &h, 0) != 0 || h == 0) return false;
        session_->handle = h;
    }
    session_->scan();
    return !session_->devices.empty();
}

bool logger_connection::open(int index, std::string* error) {
    // The index refers to the devices of this connection's own scan, so scan must have succeeded
    // before.
    session_->select_device(index);
    int code = 0;
    // Offloading files must leave the logger as it was: no channel records, no clock setting.
    if (session_->open_selected(&code, false) != logger_session::open_result::opened) {
        *error = qm_gui_tr(qm_gui_txt::open_device_fail, qm_gui_lang_en) + std::to_string(code);
        return false;
    }
    // Attached only after the session has opened; on failure the link stays detached and error
    // holds the text.
    link_->attach_device_link();
    return true;
}

std::optional<std::vector<file_entry>> logger_connection::search(int partition, std::string* error) {
    // Drops messages from earlier work, so that one found after the wait belongs to this request.
    while (link_->take_message()) {}
    link_->partition_index = partition;
    link_->begin_file_request(0);
    pump_until(
        *this,
        [&] {
            std::lock_guard<std::mutex> lk(link_->logger_lock);
            // The request is over when its kind is back to 0.
            return link_->file_request_kind == 0;
        },
        std::chrono::seconds(35));
    // A message after a search means that it failed, and its text becomes the error.
    if (auto m = link_->take_message()) {
        *error = *m;
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lk(link_->logger_lock);
    return link_->file_list;
}

// Gives each of the link's services one turn on the caller's thread. Waiting code has to call it
// again and again, as search and the export loop do.
void logger_connection::pump() {
    link_->poll_runtime_status();
    link_->export_queue_service();
    link_->file_request_service();
}

// The identity is added only where several loggers share the endpoint and the endpoint alone would
// not tell them apart.
std::string logger_label(const std::string& endpoint, const device_entry& entry, bool several) {
    return several ? endpoint + "/" + device_identity_text(entry) : endpoint;
}

}  // namespace qm_logger::cli
