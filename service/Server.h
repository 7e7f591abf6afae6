#pragma once
// The service's routes and their answers.
#include "service/Catalogue.h"
#include "service/Http.h"
#include "service/Store.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace service {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8470;
    std::filesystem::path data;
    std::filesystem::path page;
    HttpSettings http;
};

class Server {
public:
    // Prepares the data folder (database, sample catalogue, update description).
    explicit Server(Options options);

    // Binds, then serves until Stop(); false when the address cannot be bound.
    bool Run();
    // From any thread, also before Run().
    void Stop() { http_.Stop(); }

    // The answer to one request. Runs on the HTTP workers, several at once, or on the
    // network thread when Quick(); needs no running server (the fuzz target calls it).
    void Handle(const Request& req, Response& res);

private:
    // The answers made from memory alone.
    bool Quick(const Request& req) const;
    void CatalogueList(const Request& req, Response& res, bool hot);
    void Moban(const Request& req, Response& res);
    void Update(const Request& req, Response& res);
    void Statistic(const Request& req, Response& res);
    void PageFile(const Request& req, Response& res);
    void UrlJs(const Request& req, Response& res);

    // Draws a sample picture or document into the cache; false when it cannot.
    bool Generate(const MobanItem& item, const std::filesystem::path& target);

    Options options_;
    std::filesystem::path moban_, update_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Catalogue> catalogue_;
    std::mutex drawing_;
    HttpServer http_;
};

// Writes the operator's update description when the data folder has none.
void CreateUpdateDescription(const std::filesystem::path& file);

}  // namespace service
