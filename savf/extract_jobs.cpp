// savf extract -j N: the Extractor's workers, each writing the members handed to it, and the
// saying of their results in member order.

#include "savf/extract_private.h"

namespace veld::savf::extract_detail {

Extractor::~Extractor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Only when the run ends by an exception is a member still being handed over.
        for (const std::unique_ptr<Pending>& p : pending_)
            if (p->job) p->job->queue.abandon();
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void Extractor::work() {
    savfile::TextDecoder decoder(*shared_);
    for (;;) {
        Pending* p = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            p = queue_.front();
            queue_.pop_front();
        }
        try {
            write_source(*p->job, p->job->queue, decoder, p->result);
        } catch (...) {
            p->result.thrown = std::current_exception();
        }
        p->job->queue.finish();  // the walk is done with the job before it goes
        {
            std::lock_guard<std::mutex> lock(mutex_);
            p->job.reset();  // the file, then its folder, let go
            p->done = true;
        }
        done_.notify_all();
    }
}

void Extractor::say(Result& r) {
    if (r.thrown) std::rethrow_exception(r.thrown);
    for (const Result::Said& s : r.said) {
        if (s.error) output_.error(s.text);
        else output_.out(s.text);
    }
    status_ = worst(status_, r.status);
    source_ += r.source;
    data_ += r.data;
    failed_ += r.failed;
    left_out_ += r.left_out;
    for (json& j : r.written) written_.push_back(std::move(j));
    for (json& j : r.failures) failures_.push_back(std::move(j));
    reported_.insert(r.reported.begin(), r.reported.end());
}

void Extractor::say_ready() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty() || !pending_.front()->done) return;
        }
        const std::unique_ptr<Pending> p = std::move(pending_.front());
        pending_.pop_front();
        say(p->result);
    }
}

void Extractor::wait_for_front() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.front()->done; });
}

}  // namespace veld::savf::extract_detail
