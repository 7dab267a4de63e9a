#pragma once

class CentralEventProcessor;
class PagePrompts;
class TabsController;
class UserPreferences;
struct TableTabSession;

// What the rail hands every list page that works on one of the engine's stores; a page's own
// Context adds what only it needs.
struct ListPageContext {
    CentralEventProcessor *engine = nullptr;
    TableTabSession *session = nullptr;
    TabsController *tabs = nullptr; // none: no hand-over from other pages
    UserPreferences *preferences = nullptr;
    PagePrompts *prompts = nullptr;
};
