#pragma once
#include <httplib.h>

#include <memory>

#include "app.h"
#include "static_pages.h"

namespace brevane::server {

// Wires every route, CORS, body limits, error answers, static pages and the access log.
void configureServer(httplib::Server& server, App& app, std::shared_ptr<StaticPages> pages);

}  // namespace brevane::server
