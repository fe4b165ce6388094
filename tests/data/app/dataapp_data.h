/* What make_app_data.py generates. */
#ifndef DATAAPP_DATA_H
#define DATAAPP_DATA_H

/* DATAAPP_ARRAY(g_zlib) declares g_zlib[] and g_zlib_size; the size is a separate constant because
   the array type is incomplete here. */
#define DATAAPP_ARRAY(name) \
	extern const unsigned char name[]; \
	extern const int name##_size;

DATAAPP_ARRAY(g_plain)
DATAAPP_ARRAY(g_gzip)
DATAAPP_ARRAY(g_zlib)
DATAAPP_ARRAY(g_lzma)
DATAAPP_ARRAY(g_sha1)
DATAAPP_ARRAY(g_modulus)
DATAAPP_ARRAY(g_signature)

#endif
