/* An application's own export.h: the library's class headers must keep
   including their own (which defines MV_EXPORT), never this one. */
#ifndef APP_OWN_EXPORT_H
#define APP_OWN_EXPORT_H
#define APP_EXPORT
#endif
