/*
 * NAME
 *      objkinds - the single registry of every object kind: name, magic, field format
 *
 * SYNOPSIS
 *      HV_OBJECT_KINDS(X)   X(NAME, MAGIC, FORMAT, SHAPE) once per row
 *      NAME_MAGIC           the magic of each kind, as a constant
 *      const ObjKindT* ObjKindTable(int32_t* count);
 *      const ObjKindT* ObjKindFind(uint32_t magic);
 *
 * DESCRIPTION
 *      Stored files and messages carry kind magics, so a magic, once given, never changes.
 *      Magics that the design fixes are used exactly. A kind whose magic the design leaves
 *      open gets one here (marked "assigned") that keeps the magic rule (top five bits
 *      11001) and collides with no other row: the first ones were numbered from 0xcf000001
 *      up; newer ones take a value derived from a hash of the kind name, so areas written
 *      side by side do not reach for the same number. Numbers are never reused or renumbered.
 *
 *      SHAPE is 0 for the first name of a magic and 1 for another name or older shape of
 *      the same magic (a legacy format read through a translator). In the built-in table
 *      rows are in name order and the first row of a magic wins when a magic is named, so
 *      a kind is always named by its primary row. The built-in table is made from this list.
 *
 *      An area may add its rows as one block at the end of the list; the built-in table is
 *      sorted by name when it is compiled, so the table stays in name order either way.
 *
 *      FORMAT is the kind's documented field format; the module that owns a kind passes
 *      the same text when it registers the template.
 */
#ifndef HV_CORE_OBJKINDS_H
#define HV_CORE_OBJKINDS_H

#include <stdint.h>

// clang-format off
#define HV_OBJECT_KINDS(X) \
    X(ACSLS_CELL_ID, 0xccb93380u, "o;i;i;", 0) /* assigned */ \
    X(ACSLS_DRIVE_ID, 0xcb1cc1acu, "o;i;", 0) /* assigned */ \
    X(ACSLS_LSM_ID, 0xc8638c64u, "i;i;", 0) /* assigned */ \
    X(ACSLS_PANEL_ID, 0xcb53167au, "o;i;", 0) /* assigned */ \
    X(ACTION, 0xc99ea338u, "i;i;", 0) \
    X(ADVOPTIONS, 0xcad8b9d4u, "i;b;b;i;i;i;b;b;b;s;s;b;b;i;i;b;s;s;b;s;s;b;s;s;s;b;b;b;o;", 0) /* jobs */ \
    X(APPEND_METHODS, 0xc81a89fcu, "i;", 0) /* assigned */ \
    X(ATTACHMENT_TYPE, 0xc9a0fb8du, "i;i;i;i;", 0) \
    X(AUDIT, 0xcd4c3dc9u, "i;s;s;i;s;b;o;o;", 0) /* assigned */ \
    X(AUD_ADD_USER_RESPONSE, 0xcf8a7b8du, "b;s;o;", 0) /* assigned */ \
    X(AUD_CANCEL_EVENT_INFORM_REQUEST, 0xc870f915u, "s;s;o;", 0) \
    X(AUD_CANCEL_EVENT_INFORM_RESPONSE, 0xc870f9c7u, "s;s;i;o;", 0) \
    X(AUD_CANCEL_EVENT_LAUNCH_REQUEST, 0xc872b15fu, "s;s;s;s;o;", 0) \
    X(AUD_CANCEL_EVENT_LAUNCH_RESPONSE, 0xc872b1c2u, "s;s;i;o;", 0) \
    X(AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST, 0xccdb7d1du, "i;s;o;", 0) /* assigned */ \
    X(AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE, 0xcc7442bfu, "b;s;o;", 0) /* assigned */ \
    X(AUD_CHECK_PRIVILEGE_REQUEST, 0xcdff1c51u, "o;s;o;", 0) /* assigned */ \
    X(AUD_CHECK_PRIVILEGE_RESPONSE, 0xcd9fe5f3u, "b;s;o;", 0) /* assigned */ \
    X(AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST, 0xc872d058u, "s;s;s;s;o;", 0) \
    X(AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE, 0xc872e693u, "s;s;s;s;i;o;", 0) \
    X(AUD_COOKIE, 0xcd5c1d1du, "u;s;s;s;i;", 0) /* assigned */ \
    X(AUD_EVENT_CLASS_NAME, 0xc8b4a0acu, "s;o;", 0) \
    X(AUD_EVENT_FILE, 0xc87aedc9u, "s;o;", 0) \
    X(AUD_EVENT_INFO, 0xc932ba0eu, "s;s;s;o;", 0) \
    X(AUD_EVENT_MSG, 0xc87aed46u, "s;o;", 0) \
    X(AUD_EVENT_NAME, 0xc8b4a0d3u, "s;s;o;", 0) \
    X(AUD_EVENT_NOTIFICATION, 0xc87aab15u, "s;s;o;o;o;", 0) \
    X(AUD_EVENT_RAISED, 0xc870fbfbu, "s;s;o;b;i;o;", 0) \
    X(AUD_GET_PRIVILEGES_RESPONSE, 0xc9f9379bu, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_GET_PRIV_PRESETS_REQUEST, 0xcd65956au, "b;o;", 0) /* assigned */ \
    X(AUD_GET_PRIV_PRESETS_RESPONSE, 0xca0eac0du, "b;o;o;", 0) /* assigned */ \
    X(AUD_GET_SESSION_OWNER_REQUEST, 0xcf30b804u, "u;o;", 0) /* assigned */ \
    X(AUD_GET_SESSION_OWNER_RESPONSE, 0xca6607b0u, "b;i;o;", 0) /* assigned */ \
    X(AUD_INFORM_ON_EVENT_REQUEST, 0xc870f647u, "s;s;o;", 0) \
    X(AUD_INFORM_ON_EVENT_RESPONSE, 0xc870f781u, "s;s;i;o;", 0) \
    X(AUD_LAUNCH_ON_EVENT_REQUEST, 0xc872add5u, "s;s;s;s;o;", 0) \
    X(AUD_LAUNCH_ON_EVENT_RESPONSE, 0xc872b0c9u, "s;s;i;o;", 0) \
    X(AUD_LOAD_PRIV_PRESET_REQUEST, 0xc9a25238u, "s;o;", 0) /* assigned */ \
    X(AUD_LOAD_PRIV_PRESET_RESPONSE, 0xce225802u, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_LOGON_REQUEST, 0xcf49ffa3u, "s;s;o;", 0) /* assigned */ \
    X(AUD_LOGON_RESPONSE, 0xcff67cb1u, "b;o;o;", 0) /* assigned */ \
    X(AUD_PRIVILEGE_SPEC, 0xca6a7257u, "s;s;", 0) /* assigned */ \
    X(AUD_PRIV_PRESET, 0xcfac9086u, "s;o;", 0) /* assigned */ \
    X(AUD_PROCESSED_EVENT, 0xcbd9176cu, "i;o;", 0) \
    X(AUD_RAISE_EVENT_REQUEST, 0xc870fd0bu, "s;s;b;o;o;o;", 0) \
    X(AUD_REGISTER_EVENT_REQUEST, 0xc870bb16u, "s;i;s;i;s;i;o;", 0) \
    X(AUD_REGISTER_EVENT_RESPONSE, 0xc870bbceu, "s;s;i;o;", 0) \
    X(AUD_REGISTER_MULTIPLE_SESSION_IDS, 0xcc8c6013u, "o;o;", 0) /* assigned */ \
    X(AUD_REGISTER_SESSION_ID, 0xcf85496fu, "u;i;o;", 0) /* assigned */ \
    X(AUD_SAVE_PRIV_PRESET_REQUEST, 0xca8d8be7u, "s;o;o;", 0) /* assigned */ \
    X(AUD_SAVE_PRIV_PRESET_RESPONSE, 0xc8446f80u, "b;o;", 0) /* assigned */ \
    X(AUD_SCREEN_CALLBACK, 0xcb8e2044u, "p;o;o;", 0) /* assigned */ \
    X(AUD_SESSION_MAP_LRU_ENTRY, 0xc80a84eeu, "i;u;", 0) /* assigned */ \
    X(AUD_STATIC_EVENT_FLAG, 0xc968b8e3u, "b;", 0) \
    X(AUD_UNREGISTER_EVENT_REQUEST, 0xc870c538u, "s;s;o;", 0) \
    X(AUD_UNREGISTER_EVENT_RESPONSE, 0xc870c55eu, "s;s;i;o;", 0) \
    X(AUD_USER, 0xcb35127du, "o;ol;s;s;i;s;s;s;s;s;s;s;s;s;s;s;o;o;b;b;b;b;i;b;i;b;i;o;o;", 0) /* assigned */ \
    X(AUD_USER_ID_REQUEST, 0xcf2c8a51u, "o;o;", 0) /* assigned */ \
    X(AUD_USER_ID_RESPONSE, 0xcf2f762fu, "b;s;i;s;o;", 0) /* assigned */ \
    X(BACKUP_ARGS, 0xca1cda8du, "s;s;i;s;s;s;s;o;o;o;o;o;o;", 0) /* jobs */ \
    X(BACKUP_CLIENT_EXTENSION, 0xc854bd41u, "s;o;", 0) /* jobs */ \
    X(BACKUP_INDEX, 0xc9307b5cu, "u;I;I;I;I;I;I;I;b;p;s;o;i;b;o;b;i;i;o;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_CRYPT_HASH, 0xcba9d234u, "d;", 0) /* assigned */ \
    X(BACKUP_INDEX_CURSOR, 0xcfd472d3u, "o;i;b;i;p;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_DELIM_RULE, 0xcdfc27e3u, "s;b;b;", 0) /* assigned */ \
    X(BACKUP_INDEX_ENC_STREAM_MAP_ENTRY, 0xcd69bd32u, "I;u;i;b;i;b;o;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_LIFE_EXT, 0xc9b2baa0u, "b;i;b;o;", 0) /* jobs */ \
    X(BACKUP_INDEX_META_TREE_VERSION, 0xcbc40e8eu, "i;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_RENAME_TYPE, 0xc99810d0u, "i;", 0) /* assigned */ \
    X(BACKUP_INDEX_STACK_ENTRY, 0xcd187508u, "i;p;", 0) /* assigned */ \
    X(BACKUP_INDEX_STREAM_MAP_ENTRY, 0xcc5026afu, "I;u;i;b;i;b;i;i;o;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY, 0xce111d1fu, "I;u;i;b;i;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_TREE_ENTRY, 0xcbf0b1c2u, "I;I;I;s;i;i;o;i;i;i;b;i;i;", 0) /* assigned */ \
    X(BACKUP_INDEX_XFER_HANDLE, 0xcbf32c8fu, "s;o;p;o;", 0) /* assigned */ \
    X(BACKUP_INDEX_XFER_REQUEST, 0xc86a1b76u, "u;s;b;o;o;b;b;", 0) /* assigned */ \
    X(BACKUP_INDEX_XFER_RESPONSE, 0xce9b1feau, "b;s;o;o;", 0) /* assigned */ \
    X(BACKUP_SELECTIONS, 0xc80d4567u, "o;o;", 0) /* assigned; jobs */ \
    X(BACKUP_STREAM_PROGRESS, 0xc90ccd1du, "I;I;I;I;i;", 0) /* progress information marker */ \
    X(BACKUP_TARGET, 0xc9b2b8e9u, "b;o;i;s;s;b;i;b;i;b;b;o;", 0) /* jobs */ \
    X(BACKUP_TARGET_FORCE_LOCAL_DRIVE, 0xc91f2876u, "b;o;", 0) /* assigned; jobs */ \
    X(BACKUP_TARGET_MEDIA_TO_EXT, 0xcc074a3au, "i;o;", 0) /* assigned; jobs */ \
    X(BITMAP, 0xc99eb204u, "i;", 0) \
    X(BLCK_BLOCK, 0xcf000001u, "p;i;b;b;n16384;", 0) /* assigned */ \
    X(BLCK_CONTROL, 0xc9251dd9u, "i;i;i;i;b;o;o;n16128;", 0) \
    X(BLCK_CONTROL_FILE, 0xc9251dd9u, "i;i;i;i;b;o;o;n16128;", 1) \
    X(BLCK_CONTROL_LEGACY, 0xc9251dd9u, "i;i;i;i;b;i;o;n16128;", 1) \
    X(BROWSE_BACKUP_INFO, 0xcdc70cdfu, "u;s;s;s;o;o;", 0) /* assigned; jobs */ \
    X(CFG_PAGE, 0xc9210640u, "s;i;o;b;", 0) \
    X(CFG_STNZ, 0xca562849u, "s;s;i;i;o;o;", 0) \
    X(CFG_STNZ_KEY, 0xca502209u, "s;i;i;o;o;", 0) \
    X(CFG_SVR_CONFIG_REPLY, 0xc9782957u, "i;b;o;o;o;o;", 0) \
    X(CFG_SVR_CONFIG_REQUEST, 0xca568cb2u, "i;s;s;s;s;s;s;o;s;o;o;b;b;b;o;", 0) \
    X(CFG_UTIL_REMOTE_CONFIG_DETAILS, 0xca46d3abu, "s;s;o;", 0) \
    X(CHANGE_PWD, 0xca1301dbu, "s;s;", 0) \
    X(CMGR_MACHINE_DOWN, 0xcf000041u, "s;", 0) /* assigned */ \
    X(CMGR_PROCESS_UNREACHABLE, 0xcf000051u, "o;i;o;", 0) /* assigned */ \
    X(COMBO_BOX, 0xc99ea7b7u, "i;s;b;i;", 0) \
    X(COMBO_ITEM, 0xc99ea8a0u, "s;", 0) \
    X(COMPLETION_STATES_EXTENSION, 0xcb5276a8u, "o;o;o;", 0) /* assigned */ \
    X(DATA_CHANNEL, 0xcf000002u, "I;I;u;i;i;o;i;b;b;b;o;d;i;p;i;i;o;i;", 0) /* assigned */ \
    X(DATA_CHANNEL_CONNECT, 0xcf000003u, "u;i;b;i;b;o;b;", 0) /* assigned */ \
    X(DATA_CHANNEL_NDMP_CONNECT_REPLY, 0xcf000034u, "I;b;o;o;i;", 0) /* assigned */ \
    X(DATA_CHANNEL_NDMP_CONNECT_REQUEST, 0xcf000033u, "I;i;s;o;i;", 0) /* assigned */ \
    X(DATA_CHANNEL_NDMP_QUALIFIER, 0xcf000004u, "I;I;I;i;p;i;i;b;b;b;b;p;p;i;o;o;p;o;p;b;i;i;i;b;i;", 0) /* assigned */ \
    X(DATA_CHANNEL_NDMP_TRANSFER_EOD, 0xcf000035u, "I;i;o;", 0) /* assigned */ \
    X(DATA_CHANNEL_SHMEM_QUALIFIER, 0xcf000005u, "i;i;p;i;i;i;i;i;p;", 0) /* assigned */ \
    X(DATA_CHANNEL_SOCKET_QUALIFIER, 0xcf000006u, "I;i;i;p;i;b;b;b;o;p;p;i;p;i;b;", 0) /* assigned */ \
    X(DATA_CONNECT_NDMP_QUALIFIER, 0xcf000007u, "o;b;", 0) /* assigned */ \
    X(DATA_CONNECT_SHMEM_QUALIFIER, 0xcf000008u, "i;i;i;i;", 0) /* assigned */ \
    X(DATA_CONNECT_SOCKET_QUALIFIER, 0xcf000009u, "i;i;", 0) /* assigned */ \
    X(DATE_INPUT, 0xc86cae62u, "i;", 0) \
    X(DB_BACKUP_DATABASE, 0xcf000036u, "s;", 0) /* assigned */ \
    X(DB_BACKUP_END_MARKER, 0xcf00003au, "b;", 0) /* assigned */ \
    X(DB_BACKUP_FILE_DATA, 0xcf000039u, "d;b;", 0) /* assigned */ \
    X(DB_BACKUP_RECORD, 0xcf000038u, "i;d;b;", 0) /* assigned */ \
    X(DB_BACKUP_TABLE, 0xcf000037u, "s;s;s;i;i;b;o;o;", 0) /* assigned */ \
    X(DB_RECORD, 0xcf00000au, "i;s;d;", 0) /* assigned */ \
    X(DEPENDANCY, 0xca06b1cdu, "s;b;s;", 0) \
    X(DEVMGR_DATA_CONNECTION_OPTIONS, 0xca4d897du, "i;o;", 0) /* assigned */ \
    X(DEVMGR_DATA_TRANSFER_COMPLETE, 0xcc90cfe3u, "I;I;i;i;s;b;b;i;", 0) /* assigned */ \
    X(DEVMGR_DEVFD, 0xcc8c8194u, "o;s;s;i;s;o;", 0) /* assigned */ \
    X(DEVMGR_NDMP_ADDRESS, 0xcef60b53u, "b;o;o;", 0) /* assigned */ \
    X(DEVMGR_NDMP_TRANSFER_START, 0xcadc2559u, "I;I;u;i;s;b;o;", 0) /* assigned */ \
    X(DEVMGR_OFFSET_POSITION, 0xcef3bf06u, "I;I;u;", 0) /* assigned */ \
    X(DIR_SCAN_DIR, 0xcf00000bu, "s;", 0) /* assigned */ \
    X(DIR_SCAN_RECURSIVE_CONTEXT, 0xcf00000cu, "o;p;p;s;b;", 0) /* assigned */ \
    X(DISTRIBUTION_FILE, 0xcef7e64au, "o;d;i;b;b;b;", 0) /* assigned */ \
    X(DISTRIBUTION_INFO, 0xcb205840u, "s;s;i;i;i;i;b;", 0) /* assigned */ \
    X(DISTRIBUTION_MODULE, 0xcd308c54u, "o;o;o;o;o;o;o;", 0) /* assigned */ \
    X(DISTRIBUTION_MODULE_EX, 0xcc6f02acu, "o;o;o;o;o;o;o;o;", 0) /* assigned */ \
    X(DISTRIBUTION_PART_HDR, 0xcb4b8924u, "b;", 0) /* assigned */ \
    X(DUPLICATION_TARGET_EXTENSION, 0xc894f861u, "b;b;s;o;", 0) /* jobs */ \
    X(EDIT_BOX, 0xc99ead19u, "i;i;i;s;", 0) \
    X(ENC_STRING, 0xc8ad0049u, "b;s;s;", 0) \
    X(FILE_STREAM, 0xcf00000du, "s;p;p;i;pl;s;", 0) /* assigned */ \
    X(FILE_STREAM_OPEN_ARGS, 0xcf00000eu, "s;i;b;", 0) /* assigned */ \
    X(FMAN_REQUEST_PLUGIN, 0xcf000043u, "s;o;i;o;s;b;", 0) /* assigned */ \
    X(GET_PASSWORD_BOX, 0xca7d2882u, "i;s;s;", 0) \
    X(GROUP_BOX, 0xc99ea5bau, "s;", 0) \
    X(GUI_RELOCATE_NODE, 0xc8bc2f7fu, "s;s;", 0) /* assigned; jobs */ \
    X(GUI_SCREEN_ITEM, 0xc9eef28fu, "p;p;i;i;i;i;b;b;b;i;o;p;p;b;p;", 0) \
    X(GUI_TEMPLATE_ITEM, 0xcabad35du, "o;s;z;b;", 0) \
    X(GUI_TREE_DATA, 0xcf000067u, "v;s;i;b;b;b;i;b;b;o;o;o;", 0) /* assigned */ \
    X(HELP_FILE, 0xc9a21311u, "s;o;d;", 0) /* assigned */ \
    X(HOST_DETAILS, 0xc920964au, "o;o;", 0) \
    X(IBMATL_DRIVE_ID, 0xca902ab9u, "i;i;", 0) /* assigned */ \
    X(INDX_CURSOR, 0xcf00000fu, "i;i;i;i;o;o;", 0) /* assigned */ \
    X(INDX_DATABASE, 0xcf000010u, "s;sl;sl;sl;sl;ol;", 0) /* assigned */ \
    X(INDX_FIELD, 0xcf000011u, "s;i;i;b;b;b;i;i;i;i;i;i;o;ol;", 0) /* assigned */ \
    X(INDX_KEY_INFO, 0xcf000012u, "i;i;o;i;i;", 0) /* assigned */ \
    X(INDX_TABLE, 0xcf000013u, "s;o;ol;ol;s;s;i;i;i;i;d;b;b;b;o;", 0) /* assigned */ \
    X(INDX_TABLE_LEGACY, 0xcf000013u, "s;i;ol;ol;s;s;i;i;i;i;d;b;b;b;o;", 1) \
    X(INSTALLED_SOFTWARE_EXT, 0xcf01e51fu, "s;s;i;i;i;b;o;o;o;o;i;o;", 0) /* assigned */ \
    X(INSTALL_MIN_HV_VERSION, 0xca6b4351u, "i;i;", 0) /* assigned */ \
    X(INSTALL_ON_SERVER, 0xcb4204b2u, "i;", 0) /* assigned */ \
    X(JMGR_ADD_BACKUP_RECORD_REQUEST, 0xca159c76u, "o;o;o;o;", 0) /* assigned */ \
    X(JMGR_BACKUP_ID_REQUEST, 0xcbe3febau, "i;o;", 0) /* assigned */ \
    X(JMGR_CHANGE_PLUGIN, 0xcf000068u, "s;i;o;", 0) /* assigned */ \
    X(JMGR_FAIL_STOPPED_JOBS, 0xcf000069u, "s;s;", 0) /* assigned */ \
    X(JMGR_GET_INSTRUCTIONS_REPLY, 0xcf00006au, "b;o;o;", 0) /* assigned */ \
    X(JMGR_INCR_INDEX_REQUEST, 0xcf63c921u, "s;b;o;", 0) /* assigned */ \
    X(JMGR_INCR_INFO_REPLY, 0xcaae3476u, "b;o;o;", 0) /* assigned */ \
    X(JMGR_INCR_INFO_REQUEST, 0xcc3e1be7u, "i;s;b;s;o;o;", 0) /* assigned */ \
    X(JMGR_INDEX_DETAILS, 0xca552d1fu, "b;s;i;", 0) /* assigned */ \
    X(JMGR_INDEX_WRITTEN, 0xcda753f2u, "I;u;i;o;o;o;", 0) /* assigned */ \
    X(JMGR_INFORM_ON_SEGMENT, 0xcab542e7u, "u;u;", 0) /* assigned */ \
    X(JMGR_MEDIA_ALLOCATION, 0xca611eb5u, "o;s;i;i;I;I;I;u;", 0) /* assigned */ \
    X(JMGR_MEDIA_REQUEST, 0xcccbe31cu, "I;I;I;u;u;i;i;b;o;", 0) /* assigned */ \
    X(JMGR_RESULT, 0xcbb07107u, "b;s;o;", 0) /* assigned */ \
    X(JMGR_RETIRE_BACKUP, 0xcdb48a58u, "u;", 0) /* assigned */ \
    X(JMGR_RETIRE_INFO, 0xca5cba3eu, "b;o;o;o;", 0) /* assigned */ \
    X(JMGR_RETIRE_SESSION, 0xcc696032u, "u;u;", 0) /* assigned */ \
    X(JMGR_RETURN_EXIT_STATUS, 0xcf00006bu, "i;s;o;", 0) /* assigned */ \
    X(JMGR_STORE_INDEX, 0xcc2b05dcu, "s;s;o;o;u;o;b;", 0) /* assigned */ \
    X(JMGR_TRUNCATE_STREAM, 0xcc97eb29u, "I;u;", 0) /* assigned */ \
    X(JMGR_UPDATE_BACKUP_RECORD, 0xce6cf2cau, "u;i;i;b;", 0) /* assigned */ \
    X(JMGR_UPDATE_BACKUP_RECORD_WITH_REPLY, 0xcbf64e4cu, "u;o;", 0) /* assigned */ \
    X(JOB_DESCRIPTION, 0xca510b46u, "i;b;s;s;s;i;s;o;s;z;", 0) /* jobs */ \
    X(JOB_GUI_POLICY_RECORD, 0xca9266f1u, "i;s;o;o;", 0) /* assigned */ \
    X(JOB_GUI_SET_RECORD, 0xcbe61835u, "i;s;o;o;", 0) /* assigned */ \
    X(JOB_INSTANCE, 0xcf00006cu, "i;i;i;o;b;", 0) /* assigned */ \
    X(JOB_INSTANCE_DATA, 0xcf00006du, "i;i;i;o;o;o;", 0) /* assigned */ \
    X(JOB_OWNER, 0xc8c03630u, "i;s;o;", 0) /* assigned */ \
    X(JOB_PHASE_COMPLETION_STATUS, 0xca4c4c8eu, "i;i;", 0) /* assigned */ \
    X(JOB_RECORD, 0xca34ee76u, "i;i;i;s;o;o;o;", 0) /* jobs */ \
    X(JOB_RESTORE_VIEW_DETAILS, 0xc85cc82bu, "i;o;", 0) /* jobs */ \
    X(JOB_SCRIPT_SPEC, 0xca62baeeu, "s;s;s;", 0) /* jobs */ \
    X(LABEL, 0xc99eb25bu, "s;", 0) \
    X(LEGACY_ADVOPTIONS, 0xca1cd999u, "i;b;b;i;i;i;b;b;b;s;s;b;b;i;i;b;s;s;b;s;s;", 0) /* jobs */ \
    X(LEGACY_BACKUP_TARGET, 0xca24d84cu, "b;o;i;s;s;b;i;b;i;b;b;", 0) /* jobs */ \
    X(LEGACY_SCHEDULE_ARGS, 0xca1c948fu, "i;i;i;i;i;i;i;i;i;c8;c8;c32;b;s;", 0) /* jobs */ \
    X(LIB_REP_CONTEXT_POINTER_BODGE, 0xce632915u, "i;", 0) /* assigned */ \
    X(LIB_REP_GET_TABLE, 0xce729caau, "s;o;o;o;o;", 0) /* assigned */ \
    X(LIB_REP_GET_TABLE_FIELDS, 0xc81adad8u, "s;o;", 0) /* assigned */ \
    X(LIB_REP_RECEIVED_RECORDS, 0xccb0a309u, "b;i;o;", 0) /* assigned */ \
    X(LIB_REP_RECORD_SEND_CONTEXT, 0xcbe49ac9u, "o;o;s;o;o;p;b;b;b;o;o;o;", 0) /* assigned */ \
    X(LIB_REP_SEND_SOME_RECORDS, 0xc91c67d0u, "b;o;i;o;", 0) /* assigned */ \
    X(LIB_REP_SEND_TABLE, 0xcf587721u, "b;o;o;o;o;", 0) /* assigned */ \
    X(LIB_REP_SEND_TABLE_FIELDS, 0xcbd700bdu, "s;b;o;o;", 0) /* assigned */ \
    X(LIB_REP_START_SREC_SEND, 0xcaa1d4a3u, "o;o;", 0) /* assigned */ \
    X(LIST, 0xc8a2f9b9u, "i;i;L;l;o;", 0) \
    X(LISTNODE, 0xc8a2f9bbu, "L;l;L;l;", 0) \
    X(LIST_BOX, 0xc99ea9b4u, "b;", 0) \
    X(LIST_BOX_EXT, 0xca90bd82u, "b;i;i;", 0) \
    X(LIST_ITEM, 0xc99eaa0cu, "s;b;", 0) \
    X(LOGD_MESSAGE, 0xcf000014u, "d;", 0) /* assigned */ \
    X(LOGD_REQUEST_ENTRIES, 0xcf000015u, "b;i;o;s;", 0) /* assigned */ \
    X(LOGFILTER, 0xcf000016u, "b;u;i;i;o;o;i;i;b;s;b;", 0) /* assigned */ \
    X(MAP, 0xc938e027u, "i;i;i;i;p;p;p;d;", 0) \
    X(MAP_FILE_LIST, 0xcb06ee75u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_ALLOCATED_MEDIA, 0xc99bd77cu, "i;u;n16;i;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_INDEX, 0xc9fd4357u, "I;u;u;u;i;i;o;i;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RECORD, 0xcae9d840u, "u;u;s;s;s;i;o;o;i;s;b;b;o;s;i;i;s;i;o;o;o;o;", 0) /* assigned */ \
    X(MEDMGR_BARCODE, 0xcd35086au, "s;i;u;i;o;", 0) /* assigned */ \
    X(MEDMGR_BAY_CLEAN_STATS, 0xcb4a93ccu, "I;I;i;i;i;o;", 0) /* assigned */ \
    X(MEDMGR_BAY_STATS, 0xcb2da14eu, "I;I;I;I;i;i;o;i;", 0) /* assigned */ \
    X(MEDMGR_CLEAN_INTERVAL, 0xcc1283e9u, "b;i;b;i;b;i;b;i;b;o;", 0) /* assigned */ \
    X(MEDMGR_DEVICE_TREE, 0xc86024d9u, "i;o;o;", 0) /* assigned */ \
    X(MEDMGR_DRIVE_STATS, 0xcc3f3666u, "I;I;i;s;i;i;i;i;i;o;", 0) /* assigned */ \
    X(MEDMGR_DRIVE_USE, 0xcd486f1au, "i;i;", 0) /* assigned */ \
    X(MEDMGR_GET_BACKUP_RECORD, 0xcef4695fu, "o;o;", 0) /* assigned */ \
    X(MEDMGR_INDEX_LIFE, 0xc9348319u, "i;o;", 0) /* assigned */ \
    X(MEDMGR_ITEM, 0xcf299839u, "v;i;u;i;u;i;u;i;i;i;o;o;i;i;i;i;u;i;b;o;ol;ol;ol;ol;ol;i;i;i;i;i;i;i;o;o;o;b;o;i;i;i;i;i;s;u;b;b;b;i;i;o;i;", 0) /* assigned */ \
    X(MEDMGR_MEDIA, 0xcf130cc2u, "I;I;i;u;u;n128;n128;i;n128;b;b;b;n32;i;i;i;b;b;b;b;o;o;", 0) /* assigned */ \
    X(MEDMGR_MEDIA_NATIVE_CAPACITY, 0xc9cf2dedu, "I;i;o;", 0) /* assigned */ \
    X(MEDMGR_MEDIA_STATS, 0xcc3d02cau, "I;I;i;i;i;i;i;i;", 0) /* assigned */ \
    X(MEDMGR_MID_MAP, 0xca1bcd41u, "o;i;", 0) /* assigned */ \
    X(MEDMGR_MID_ONLINE, 0xc99722bau, "u;o;o;", 0) /* assigned */ \
    X(MEDMGR_OLD_ITEM, 0xce890defu, "v;i;u;i;u;u;i;i;i;o;o;i;i;i;i;u;i;i;i;i;i;i;i;i;i;i;i;i;s;u;b;b;i;i;", 0) /* assigned */ \
    X(MEDMGR_RETIRE_INFO, 0xcf1b19e2u, "u;i;i;", 0) /* assigned */ \
    X(MEDMGR_SEGMENT_INFO, 0xca5d88d8u, "I;I;u;u;u;u;u;i;i;i;i;i;i;i;o;", 0) /* assigned */ \
    X(MEDMGR_UNCOMMITED_SEGMENT, 0xcf870c53u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_WRITE_MEDIA_REQ_INFO, 0xca96dad3u, "o;i;s;b;i;i;i;b;b;b;i;i;b;", 0) /* jobs */ \
    X(MSG_ADDRESS, 0xc8cd2676u, "s;i;", 0) \
    X(MSG_CHANNEL, 0xc912bd30u, "i;i;o;o;o;o;b;b;b;b;b;b;o;o;i;d;i;n512;b;", 0) \
    X(MSG_CHILD_INITIALIZED, 0xcf000017u, "i;i;", 0) /* assigned */ \
    X(MSG_CONNECT, 0xc90cf834u, "b;i;o;i;o;n16;", 0) /* token appended */ \
    X(MSG_CONNECTED, 0xca0b44eau, "b;i;o;o;", 0) \
    X(MSG_CONNECTING, 0xca08f0abu, "o;i;o;i;i;i;i;i;o;i;", 0) \
    X(MSG_CONNECT_INET, 0xc91693b5u, "i;i;", 0) \
    X(MSG_ERROR, 0xca10b0b8u, "i;s;o;", 0) \
    X(MSG_HANDLER_ENTRY, 0xc9babccdu, "p;o;", 0) \
    X(MSG_IPC_CONNECT, 0xc998b959u, "i;i;i;", 0) \
    X(MSG_MESSAGE, 0xc8c71546u, "o;o;i;i;o;", 0) \
    X(MSG_PACKET, 0xc9736716u, "d;", 0) \
    X(MSG_PING, 0xcf000018u, "i;i;", 0) /* assigned */ \
    X(MSG_PROXY_SOURCE, 0xcf000019u, "o;o;", 0) /* assigned */ \
    X(MSG_TUNNEL_LISTEN_REQUEST, 0xc923000cu, "i;o;o;", 0) \
    X(MSG_UNKNOWN, 0xc9b0fa00u, "s;i;o;", 0) \
    X(MSG_WAIT_HANDLER, 0xcf00001au, "i;o;p;b;", 0) /* assigned */ \
    X(NDMP, 0xcdfbbd02u, "o;p;u;o;", 0) /* assigned */ \
    X(NDMP_ADDRESS, 0xc98c4d95u, "i;o;", 0) /* assigned */ \
    X(NDMP_ADDRESS_V2, 0xcb25a07eu, "i;o;", 0) /* assigned */ \
    X(NDMP_ADDR_TYPE, 0xc926d405u, "i;", 0) /* assigned */ \
    X(NDMP_AUTH_ATTR_HALVOREN, 0xcf2fe6c5u, "s;", 0) /* assigned */ \
    X(NDMP_AUTH_ATTR_MD5, 0xcfd38ffau, "n64;", 0) /* assigned */ \
    X(NDMP_AUTH_HALVOREN, 0xcb457bddu, "s;s;", 0) /* assigned */ \
    X(NDMP_AUTH_MD5, 0xc8b7d012u, "s;n16;", 0) /* assigned */ \
    X(NDMP_AUTH_TEXT, 0xceb855e1u, "s;s;", 0) /* assigned */ \
    X(NDMP_AUTH_TYPE, 0xcc41fb2au, "i;", 0) /* assigned */ \
    X(NDMP_BUTYPE_INFO, 0xc8862267u, "s;o;i;", 0) /* assigned */ \
    X(NDMP_CHANNEL, 0xc8079db6u, "o;o;b;i;b;b;i;i;n64;p;o;b;s;s;s;s;s;s;s;i;o;b;b;b;i;i;o;s;o;i;i;o;o;o;", 0) /* assigned */ \
    X(NDMP_CLASS_LIST, 0xca07391eu, "i;o;", 0) /* assigned */ \
    X(NDMP_CLASS_VERSION, 0xcb0f52ceu, "i;i;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_AUTH_ATTR_REPLY, 0xcba45a46u, "i;i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_AUTH_ATTR_REQUEST, 0xcd8acd37u, "i;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_BUTYPE_ATTR_REPLY, 0xcfc009bbu, "i;i;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_BUTYPE_ATTR_REQUEST, 0xc89f37a6u, "s;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_BUTYPE_INFO_REPLY, 0xc84f5b44u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_CONNECTION_TYPE_REPLY, 0xcd30b9afu, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_EXT_LIST_REPLY, 0xc9fa1ff4u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_FS_INFO_REPLY, 0xc8bad552u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_HOST_INFO_REPLY, 0xc80adc79u, "i;s;s;s;s;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_HOST_INFO_REPLY_V2, 0xce8013dau, "i;s;s;s;s;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_SCSI_INFO_REPLY, 0xca6065e1u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_SERVER_INFO_REPLY, 0xcdcc99feu, "i;s;s;s;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_GET_TAPE_INFO_REPLY, 0xc8c09af3u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONFIG_SET_EXT_LIST_REQUEST, 0xcf2f1c8du, "o;", 0) /* assigned */ \
    X(NDMP_CONNECT_CLIENT_AUTH_REQUEST, 0xcd411720u, "i;o;", 0) /* assigned */ \
    X(NDMP_CONNECT_OPEN_REQUEST, 0xc884867eu, "i;", 0) /* assigned */ \
    X(NDMP_CONNECT_SERVER_AUTH_REPLY, 0xca6cfba5u, "i;i;o;", 0) /* assigned */ \
    X(NDMP_CONNECT_SERVER_AUTH_REQUEST, 0xcf7f575cu, "i;o;", 0) /* assigned */ \
    X(NDMP_DATA_CONNECT_REQUEST, 0xcbebd8c4u, "o;", 0) /* assigned */ \
    X(NDMP_DATA_CONNECT_REQUEST_V3, 0xc9a3abb2u, "o;", 0) /* assigned */ \
    X(NDMP_DATA_GET_ENV_REPLY, 0xce1d4347u, "i;o;", 0) /* assigned */ \
    X(NDMP_DATA_GET_STATE_REPLY, 0xca2fa229u, "i;i;i;i;i;i;I;I;i;o;I;I;", 0) /* assigned */ \
    X(NDMP_DATA_GET_STATE_REPLY_V2, 0xca1ed34au, "i;i;i;i;I;I;i;o;I;I;", 0) /* assigned */ \
    X(NDMP_DATA_GET_STATE_REPLY_V3, 0xcb1ed4ddu, "i;i;i;i;i;i;I;I;i;o;I;I;", 0) /* assigned */ \
    X(NDMP_DATA_LISTEN_REPLY, 0xcba14668u, "i;o;", 0) /* assigned */ \
    X(NDMP_DATA_LISTEN_REPLY_V3, 0xc933bbfeu, "i;o;", 0) /* assigned */ \
    X(NDMP_DATA_LISTEN_REQUEST, 0xc8424fc5u, "i;", 0) /* assigned */ \
    X(NDMP_DATA_START_BACKUP_REQUEST, 0xcb43faf5u, "s;o;", 0) /* assigned */ \
    X(NDMP_DATA_START_BACKUP_REQUEST_V2, 0xcc537f5eu, "o;s;o;", 0) /* assigned */ \
    X(NDMP_DATA_START_RECOVER_REQUEST, 0xceac4f49u, "o;o;s;", 0) /* assigned */ \
    X(NDMP_DATA_START_RECOVER_REQUEST_V2, 0xc856df6au, "o;o;o;s;", 0) /* assigned */ \
    X(NDMP_DEVICE_CAPABILITY, 0xce737b3cu, "s;i;o;", 0) /* assigned */ \
    X(NDMP_DEVICE_INFO, 0xccab7b86u, "s;o;", 0) /* assigned */ \
    X(NDMP_DIR, 0xcc8da806u, "o;i;I;I;", 0) /* assigned */ \
    X(NDMP_EXECUTE_CDB_REPLY, 0xcc03919du, "i;i;i;d;d;", 0) /* assigned */ \
    X(NDMP_EXECUTE_CDB_REQUEST, 0xc9065e94u, "i;i;i;d;d;", 0) /* assigned */ \
    X(NDMP_FC_ADDRESS, 0xc85e5d1bu, "i;", 0) /* assigned */ \
    X(NDMP_FH_ADD_DIR_POST, 0xcdcf4c0cu, "o;", 0) /* assigned */ \
    X(NDMP_FH_ADD_FILE_POST, 0xce4520fbu, "o;", 0) /* assigned */ \
    X(NDMP_FH_ADD_NODE_POST, 0xcddf72fdu, "o;", 0) /* assigned */ \
    X(NDMP_FH_ADD_UNIX_DIR_POST, 0xc911b473u, "o;", 0) /* assigned */ \
    X(NDMP_FH_ADD_UNIX_NODE_POST, 0xca296748u, "o;", 0) /* assigned */ \
    X(NDMP_FH_ADD_UNIX_PATH_POST, 0xc82463adu, "o;", 0) /* assigned */ \
    X(NDMP_FH_UNIX_DIR, 0xcc858d04u, "s;i;i;", 0) /* assigned */ \
    X(NDMP_FH_UNIX_NODE, 0xc8b30a5du, "o;i;", 0) /* assigned */ \
    X(NDMP_FH_UNIX_PATH, 0xcd03a4c6u, "s;o;", 0) /* assigned */ \
    X(NDMP_FILE, 0xccbde759u, "o;o;I;I;", 0) /* assigned */ \
    X(NDMP_FILE_NAME, 0xcac9c4f9u, "i;o;", 0) /* assigned */ \
    X(NDMP_FILE_STAT, 0xcb85d7e8u, "i;i;i;i;i;i;i;i;i;i;I;i;i;", 0) /* assigned */ \
    X(NDMP_FS_INFO, 0xcd90011du, "i;s;s;s;I;I;I;I;I;o;s;", 0) /* assigned */ \
    X(NDMP_GENERIC_REPLY, 0xca7c09a7u, "i;", 0) /* assigned */ \
    X(NDMP_HEADER, 0xcd99352eu, "i;i;i;i;i;i;", 0) /* assigned */ \
    X(NDMP_HV_GET_DIR_INFO_REPLY, 0xcc6b8b48u, "i;o;", 0) /* assigned */ \
    X(NDMP_HV_GET_DIR_INFO_REQUEST, 0xc9bbcf25u, "i;o;", 0) /* assigned */ \
    X(NDMP_HV_NODE_INFO, 0xcde0e95fu, "i;s;", 0) /* assigned */ \
    X(NDMP_IPC_ADDRESS, 0xcdfddb88u, "d;", 0) /* assigned */ \
    X(NDMP_LOG_DEBUG_POST, 0xcf4fac2au, "i;s;", 0) /* assigned */ \
    X(NDMP_LOG_FILE_POST, 0xcafd5515u, "s;i;i;", 0) /* assigned */ \
    X(NDMP_LOG_FILE_POST_V2, 0xcc8152feu, "s;i;", 0) /* assigned */ \
    X(NDMP_LOG_LOG_POST, 0xca984d31u, "s;", 0) /* assigned */ \
    X(NDMP_LOG_MESSAGE_POST, 0xcbaa83eau, "i;i;s;i;i;", 0) /* assigned */ \
    X(NDMP_LOG_MESSAGE_POST_V3, 0xc8240298u, "i;i;s;", 0) /* assigned */ \
    X(NDMP_MESSAGE, 0xc876d026u, "o;o;", 0) /* assigned */ \
    X(NDMP_MESSAGE_EXTENSION, 0xc9d35b3cu, "p;", 0) /* assigned */ \
    X(NDMP_MOVER_CONNECT_REQUEST, 0xc9d3ad13u, "i;o;", 0) /* assigned */ \
    X(NDMP_MOVER_CONNECT_REQUEST_V3, 0xc938e81fu, "i;o;", 0) /* assigned */ \
    X(NDMP_MOVER_GET_STATE_REPLY, 0xc8abd2ceu, "i;i;i;i;i;i;i;i;I;I;I;I;I;o;i;", 0) /* assigned */ \
    X(NDMP_MOVER_GET_STATE_REPLY_V2, 0xcc665d07u, "i;i;i;i;i;i;I;I;I;I;I;", 0) /* assigned */ \
    X(NDMP_MOVER_GET_STATE_REPLY_V3, 0xcb665b74u, "i;i;i;i;i;i;I;I;I;I;I;o;i;", 0) /* assigned */ \
    X(NDMP_MOVER_LISTEN_REPLY, 0xc9b113f1u, "i;o;", 0) /* assigned */ \
    X(NDMP_MOVER_LISTEN_REPLY_V2, 0xcf8526b2u, "i;o;", 0) /* assigned */ \
    X(NDMP_MOVER_LISTEN_REQUEST, 0xc8f0f858u, "i;i;", 0) /* assigned */ \
    X(NDMP_MOVER_READ_REQUEST, 0xca8ef537u, "I;I;", 0) /* assigned */ \
    X(NDMP_MOVER_SET_RECORD_SIZE_REQUEST, 0xc8888479u, "i;", 0) /* assigned */ \
    X(NDMP_MOVER_SET_WINDOW_REQUEST, 0xc89c7546u, "I;I;", 0) /* assigned */ \
    X(NDMP_NAME, 0xce45a564u, "s;s;s;s;I;I;", 0) /* assigned */ \
    X(NDMP_NAME_V2, 0xcb89b065u, "s;s;i;i;I;", 0) /* assigned */ \
    X(NDMP_NODE, 0xca2c0227u, "o;i;I;I;", 0) /* assigned */ \
    X(NDMP_NOTIFY_CONNECTED_POST, 0xcda6a0c1u, "i;i;s;", 0) /* assigned */ \
    X(NDMP_NOTIFY_DATA_HALTED_POST, 0xcf5ccac9u, "i;", 0) /* assigned */ \
    X(NDMP_NOTIFY_DATA_HALTED_POST_V2, 0xcf658deau, "i;s;", 0) /* assigned */ \
    X(NDMP_NOTIFY_DATA_READ_POST, 0xc89ef473u, "I;I;", 0) /* assigned */ \
    X(NDMP_NOTIFY_MOVER_HALTED_POST, 0xcfb0bd82u, "i;", 0) /* assigned */ \
    X(NDMP_NOTIFY_MOVER_HALTED_POST_V2, 0xc9913843u, "i;s;", 0) /* assigned */ \
    X(NDMP_NOTIFY_MOVER_PAUSED_POST, 0xc9408b9au, "i;i;I;", 0) /* assigned */ \
    X(NDMP_NT_PATH, 0xce4447fdu, "s;s;", 0) /* assigned */ \
    X(NDMP_PATH, 0xc8d8b750u, "s;", 0) /* assigned */ \
    X(NDMP_PENDING_REPLY, 0xc8f37e4du, "i;i;", 0) /* assigned */ \
    X(NDMP_PVAL, 0xc878b6ecu, "s;s;", 0) /* assigned */ \
    X(NDMP_SCSI_GET_STATE_REPLY, 0xc8d285fbu, "i;i;i;i;", 0) /* assigned */ \
    X(NDMP_SCSI_OPEN_REQUEST, 0xcf13bcb0u, "s;", 0) /* assigned */ \
    X(NDMP_SCSI_SET_TARGET_REQUEST, 0xc9623440u, "s;i;i;i;", 0) /* assigned */ \
    X(NDMP_TAPE_GET_STATE_REPLY, 0xce6d20b1u, "i;i;i;i;i;i;i;i;I;I;", 0) /* assigned */ \
    X(NDMP_TAPE_GET_STATE_REPLY_V2, 0xc89dfcf2u, "i;i;i;i;i;i;I;I;", 0) /* assigned */ \
    X(NDMP_TAPE_GET_STATE_REPLY_V3, 0xc99dfe85u, "i;i;i;i;i;i;i;i;I;I;i;i;", 0) /* assigned */ \
    X(NDMP_TAPE_MTIO_REPLY, 0xccbc8292u, "i;i;", 0) /* assigned */ \
    X(NDMP_TAPE_MTIO_REQUEST, 0xcf2a9ee3u, "i;i;", 0) /* assigned */ \
    X(NDMP_TAPE_OPEN_REQUEST, 0xcb0c5b1au, "s;i;", 0) /* assigned */ \
    X(NDMP_TAPE_READ_REPLY, 0xcf8e52b3u, "i;d;", 0) /* assigned */ \
    X(NDMP_TAPE_READ_REQUEST, 0xcfa99ebeu, "i;", 0) /* assigned */ \
    X(NDMP_TAPE_WRITE_REPLY, 0xc815d26cu, "i;i;", 0) /* assigned */ \
    X(NDMP_TAPE_WRITE_REQUEST, 0xca3b4a69u, "d;", 0) /* assigned */ \
    X(NDMP_TCP_ADDRESS, 0xcc7ebe4du, "i;i;o;", 0) /* assigned */ \
    X(NDMP_TCP_ADDRESS_V2, 0xcd5f74b6u, "i;i;", 0) /* assigned */ \
    X(NDMP_UNIX_FILE_STAT, 0xcfd9496bu, "i;i;i;i;i;i;i;i;I;I;", 0) /* assigned */ \
    X(NDMP_VERSION, 0xcc790149u, "i;", 0) /* assigned */ \
    X(NET_ADDRESS, 0xcaf097a5u, "n32;", 0) \
    X(NET_INHERIT_CONTEXT, 0xcf00001bu, "i;b;i;i;i;d;", 0) /* assigned */ \
    X(NET_INTERFACE, 0xcf00001cu, "n32;n32;", 0) /* assigned */ \
    X(NMGR_CONNECTION_DROPPED, 0xcf000052u, "s;", 0) /* assigned */ \
    X(NMGR_DETAILS_ALL_MACHINES, 0xcf000053u, "b;i;o;", 0) /* assigned */ \
    X(NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST, 0xcf00003bu, "s;o;", 0) /* assigned */ \
    X(NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE, 0xcf00003cu, "b;s;i;o;", 0) /* assigned */ \
    X(NMGR_GET_DETAILS_MACHINE, 0xcf000054u, "s;", 0) /* assigned */ \
    X(NMGR_MACHINE_DATA, 0xcf000055u, "s;b;b;b;b;i;i;i;i;i;i;p;o;o;o;o;o;o;o;o;i;i;b;i;o;p;i;o;b;b;i;b;s;o;", 0) /* assigned */ \
    X(NMGR_MACHINE_DETAILS, 0xcf000056u, "i;b;b;z;", 0) /* assigned */ \
    X(NMGR_MACHINE_DOWN, 0xcf000057u, "s;", 0) /* assigned */ \
    X(NMGR_MACHINE_INFO, 0xcf000058u, "i;b;o;o;z;", 0) /* assigned */ \
    X(NMGR_MACHINE_NAME_REQUEST, 0xcf000059u, "n32;", 0) /* assigned */ \
    X(NMGR_MACHINE_NAME_RESULT, 0xcf00005au, "b;i;s;n32;", 0) /* assigned */ \
    X(NMGR_MACHINE_STATUS, 0xcf00005bu, "s;b;i;b;", 0) /* assigned */ \
    X(NMGR_MACHINE_STATUS_REQUEST, 0xcf00005cu, "i;o;", 0) /* assigned */ \
    X(NMGR_MACHINE_UNREACHABLE, 0xcf000042u, "i;o;i;o;", 0) /* assigned */ \
    X(NMGR_MACHINE_UP, 0xcf00005du, "s;", 0) /* assigned */ \
    X(NMGR_MESSAGE, 0xcf00005eu, "i;i;i;i;i;d;i;i;i;s;i;", 0) /* assigned */ \
    X(NMGR_NAME_REQUEST, 0xcf00005fu, "o;n32;o;o;", 0) /* assigned */ \
    X(NMGR_NETWORK_HEADER, 0xcf000060u, "i;i;i;i;i;i;i;i;i;i;s;", 0) /* assigned */ \
    X(NMGR_OPEN, 0xcf000061u, "s;b;o;", 0) /* assigned */ \
    X(NMGR_PENDING_DETAILS_REQUEST, 0xcf000062u, "o;o;", 0) /* assigned */ \
    X(NMGR_PING_REQUEST, 0xcf00003du, "o;o;o;o;", 0) /* assigned */ \
    X(NMGR_PING_RESPONSE, 0xcf00003eu, "b;o;o;o;o;", 0) /* assigned */ \
    X(NMGR_PONG_RESPONSE, 0xcf000063u, "o;o;o;", 0) /* assigned */ \
    X(NMGR_SECURITY, 0xcf000064u, "i;", 0) /* assigned */ \
    X(NMGR_SET_MACHINE_SECURITY, 0xcf000065u, "s;b;", 0) /* assigned */ \
    X(NMGR_SOCKET, 0xcf000066u, "b;b;b;b;b;i;n32;o;i;i;p;i;i;n32768;o;o;", 0) /* assigned */ \
    X(NOT_METHOD_INFO, 0xc882b776u, "s;s;s;", 0) \
    X(NUMERIC_INPUT_WITH_RANGE, 0xc99eadbbu, "i;i;i;i;", 0) \
    X(OBJ_BOOLEAN, 0xc96cec79u, "b;", 0) \
    X(OBJ_DATA_FIELD, 0xc999120du, "d;", 0) \
    X(OBJ_DSTRING, 0xc898f3ceu, "d;i;o;", 0) \
    X(OBJ_FILE_HANDLE, 0xc85ac789u, "pl;i;o;", 0) \
    X(OBJ_INT64, 0xc998c2b6u, "I;", 0) \
    X(OBJ_INTEGER, 0xc96cf22au, "i;", 0) \
    X(OBJ_MAP, 0xcad3102fu, "i;i;i;i;p;p;p;d;", 0) \
    X(OBJ_STANZA, 0xc96ceed4u, "z;", 0) \
    X(OBJ_STRING, 0xc96cec6fu, "s;", 0) \
    X(OBJ_UINT64, 0xce8add5bu, "I;", 0) \
    X(OBJ_UNIQUE, 0xca84a8d9u, "u;", 0) \
    X(OBJ_VIEWABLE, 0xca24b82bu, "v;", 0) \
    X(PATH_COMPONENT, 0xcf00006eu, "s;i;i;i;o;", 0) /* assigned */ \
    X(PATH_LOCK, 0xcf00001du, "pl;s;", 0) /* assigned */ \
    X(PATH_UNIX_MOUNT_POINT, 0xcf00001eu, "s;i;", 0) /* assigned */ \
    X(PHASE_DESCRIPTION, 0xca510b1cu, "i;z;o;o;i;s;s;s;b;", 0) /* jobs */ \
    X(PIT_BROWSE_SYSTEM, 0xca33b4a7u, "i;s;o;", 0) /* assigned */ \
    X(PIT_BROWSE_SYSTEM_LIST_EXT, 0xc95d9f8cu, "o;", 0) /* assigned */ \
    X(PIT_ICON, 0xc8fc0db6u, "i;d;", 0) /* assigned */ \
    X(PIT_ICONS_AND_METHODS, 0xc8f24e14u, "i;o;o;o;o;", 0) /* assigned */ \
    X(PIT_ICON_RULE, 0xca6615d5u, "i;i;i;i;i;", 0) /* assigned */ \
    X(PIT_METHOD_RULE, 0xcaf168adu, "i;i;i;i;i;i;s;s;s;s;i;i;", 0) /* assigned */ \
    X(PIT_METHOD_RULE_EXT, 0xc9878d35u, "i;i;i;i;i;s;s;s;s;i;i;o;", 0) /* assigned */ \
    X(PIT_PLUGIN_DETAILS, 0xcec62391u, "i;s;s;i;i;s;i;i;o;i;", 0) /* assigned */ \
    X(PLGPUSH_HOOK, 0xce2aa1b8u, "o;o;", 0) /* assigned */ \
    X(PLG_FILE_XFER_HANDLE, 0xcf00006fu, "s;i;i;i;p;o;p;i;i;b;", 0) /* assigned */ \
    X(PLG_FILE_XFER_REQUEST, 0xcf000070u, "i;s;i;", 0) /* assigned */ \
    X(PLG_FILE_XFER_RESPONSE, 0xcf000071u, "i;i;i;", 0) /* assigned */ \
    X(PLG_FILE_XFER_WRITE, 0xcf000072u, "i;b;d;", 0) /* assigned */ \
    X(PLG_INSTALL_ALT_BINARIES, 0xc87300deu, "o;", 0) /* assigned */ \
    X(PLG_INSTALL_BINARY_BITS, 0xceb2094fu, "i;", 0) /* assigned */ \
    X(PLG_INSTALL_EOD, 0xcf9b1b51u, "s;s;s;b;b;i;", 0) /* assigned */ \
    X(PLG_INSTALL_EOD_LIST, 0xceb89d06u, "o;", 0) /* assigned */ \
    X(PLG_INSTALL_PROGRAM, 0xc84be0bdu, "s;s;", 0) /* assigned */ \
    X(PLG_INSTALL_PROGRAM_LIST, 0xccd3dfd2u, "o;", 0) /* assigned */ \
    X(PLG_INSTALL_SOD, 0xce953183u, "s;s;s;b;b;b;b;", 0) /* assigned */ \
    X(PLG_INSTALL_SOD_LIST, 0xc911bbfcu, "o;", 0) /* assigned */ \
    X(PLG_LIST_SWITCH_CONTEXT, 0xcaba5411u, "i;i;i;i;i;i;i;s;o;", 0) \
    X(PLG_LIST_SWITCH_ITEM_SELECTED, 0xcabe3581u, "o;b;", 0) \
    X(PLG_MONITOR, 0xc9d9592fu, "o;p;d;i;d;", 0) /* assigned */ \
    X(PLG_SCREEN, 0xc9c2e34au, "o;s;b;o;i;i;i;i;", 0) \
    X(PLG_SEL_TREE_SELECTION_SET, 0xcd0819f4u, "o;o;o;i;p;s;s;", 0) /* assigned; jobs */ \
    X(PLG_SYSEXEC_CONTEXT, 0xcca36d29u, "i;o;o;o;", 0) /* assigned */ \
    X(PLG_SYSEXEC_EXIT, 0xca509d26u, "i;i;", 0) /* assigned */ \
    X(PLG_SYSEXEC_RESULT, 0xca682cf7u, "o;i;i;", 0) /* assigned */ \
    X(PLG_SYSEXEC_SPEC, 0xcf000044u, "s;o;o;s;b;o;o;u;i;s;s;s;s;o;", 0) /* assigned */ \
    X(PLUGIN_DESCRIPTION, 0xca511276u, "s;i;o;o;b;b;", 0) /* jobs */ \
    X(PLUGIN_DO_ACTION, 0xc92af589u, "i;i;o;o;i;o;o;b;i;", 0) \
    X(PLUGIN_SCREEN_CALLBACK, 0xca28b27bu, "b;i;i;o;", 0) \
    X(PLUGIN_STANZA_SCREEN, 0xce58df0bu, "s;o;i;o;", 0) /* assigned */ \
    X(PLUGIN_STANZA_SCREEN_CALLBACK, 0xc99bd7d7u, "b;i;o;", 0) /* assigned */ \
    X(PLUGIN_UPDATE_TREE, 0xc960daceu, "i;o;o;", 0) \
    X(PLUGIN_VC_PIT_UPDATE, 0xc8991166u, "o;s;o;", 0) /* assigned */ \
    X(PMGR_ATTACH_PROGRESS, 0xcf000045u, "o;", 0) /* assigned */ \
    X(PMGR_ATTACH_RESULT, 0xcf000046u, "b;i;i;", 0) /* assigned */ \
    X(PMGR_ATTACH_TO_UNIX_SHM, 0xcf00001fu, "i;i;i;i;i;", 0) /* assigned */ \
    X(PMGR_BECOME_CLIENT_REQUEST, 0xcf000047u, "o;", 0) /* assigned */ \
    X(PMGR_BECOME_CLIENT_RESPONSE, 0xcf000048u, "b;o;", 0) /* assigned */ \
    X(PMGR_CANCEL_NOTIFY_ON_DEATH, 0xcf000020u, "o;o;", 0) /* assigned */ \
    X(PMGR_DELETE_FILE, 0xcf000049u, "s;", 0) /* assigned */ \
    X(PMGR_DETACH_PROGRESS, 0xcf00004au, "o;", 0) /* assigned */ \
    X(PMGR_DISASSOCIATE_CLIENT_REQUEST, 0xcf00004bu, "o;", 0) /* assigned */ \
    X(PMGR_DISASSOCIATE_CLIENT_RESPONSE, 0xcf00004cu, "b;o;", 0) /* assigned */ \
    X(PMGR_GET_PROCESS_STATE, 0xcf000021u, "o;", 0) /* assigned */ \
    X(PMGR_GET_PROCESS_STATE_RETURN, 0xcf00003fu, "o;i;", 0) /* assigned */ \
    X(PMGR_GIVE_SERVICE_A_TASK, 0xc9c6bc30u, "o;s;i;s;b;o;i;", 0) \
    X(PMGR_GIVE_SERVICE_A_TASK_EXT, 0xca64f35au, "o;s;i;s;b;o;i;o;o;", 0) \
    X(PMGR_GIVE_SERVICE_A_TASK_RETURN, 0xcc0b0916u, "b;i;o;i;b;i;o;", 0) \
    X(PMGR_KILL_PROCESS, 0xcf000022u, "o;i;", 0) /* assigned */ \
    X(PMGR_NOTIFY_ON_DEATH, 0xcf000023u, "o;", 0) /* assigned */ \
    X(PMGR_PROCESS_DIED, 0xcf000024u, "o;", 0) /* assigned */ \
    X(PMGR_PROCESS_INITIAL_STATUS, 0xcf000025u, "o;i;o;", 0) /* assigned */ \
    X(PMGR_PROCESS_STATUS, 0xcf000026u, "I;i;i;i;b;b;i;", 0) /* assigned */ \
    X(PMGR_REGISTER_FILE, 0xcf00004du, "s;", 0) /* assigned */ \
    X(PMGR_REGISTER_PROCESS, 0xcf00004eu, "b;i;i;i;", 0) /* assigned */ \
    X(PMGR_REGISTER_UNIX_SEM, 0xcf000027u, "o;i;o;", 0) /* assigned */ \
    X(PMGR_SET_LOCALE, 0xcf000028u, "s;o;", 0) /* assigned */ \
    X(PMGR_SET_MACHINE_DESCRIPTION_REQUEST, 0xcf00004fu, "s;o;", 0) /* assigned */ \
    X(PMGR_SET_MACHINE_DESCRIPTION_RESPONSE, 0xcf000050u, "b;s;o;", 0) /* assigned */ \
    X(PMGR_START_OF_DAY_READY, 0xcf000029u, "i;o;", 0) /* assigned */ \
    X(PMGR_TASK, 0xcf00002au, "o;i;o;i;", 0) /* assigned */ \
    X(PMGR_TASK_EXT, 0xcf00002bu, "o;i;o;i;o;", 0) /* assigned */ \
    X(PMGR_UTC_REQUEST, 0xcaebb731u, "I;I;o;b;s;b;i;o;", 0) /* assigned */ \
    X(POLICY_NAME_EXTENSION, 0xcc5984d9u, "s;s;s;o;", 0) /* assigned; jobs */ \
    X(POSITION, 0xc99ea2a3u, "o;o;o;o;", 0) \
    X(PROC_ADDRESS, 0xc9f2f99bu, "s;s;i;", 0) \
    X(PROC_CLEANUP, 0xcf00002cu, "p;p;", 0) /* assigned */ \
    X(PROC_GIVE_TASK_ARGS, 0xcf00002du, "s;s;b;o;i;", 0) /* assigned */ \
    X(PROC_TITLE_EXTENSION, 0xcf00002eu, "s;s;", 0) /* assigned */ \
    X(PROGRAMS_FILE_ENTRY, 0xca07fce8u, "s;s;s;", 0) /* assigned */ \
    X(PROGRESS_BAR, 0xc99eb193u, "i;s;s;", 0) \
    X(PUSH, 0xc8fb5291u, "i;i;i;", 0) /* push layout marker of a progress buffer */ \
    X(PUSH_BUTTON, 0xc99eac99u, "s;", 0) \
    X(RADIO_BUTTON, 0xc99eac5au, "s;b;", 0) \
    X(RAW_PIT_FILE, 0xcf38a442u, "d;", 0) /* assigned */ \
    X(RECS, 0xc9e15591u, "s;pl;b;b;b;b;b;b;i;d;i;i;i;i;i;i;", 0) \
    X(REPLACED_FILE_INFO, 0xcb1116f5u, "i;s;o;", 0) /* assigned */ \
    X(REPORT_JOB_EXTENSION, 0xc850533du, "o;o;o;s;s;b;o;", 0) /* assigned */ \
    X(REPP_JOB_COMPONENT, 0xc8e91495u, "o;o;", 0) \
    X(REPP_REGISTER_TABLES_ARGS, 0xcce24dd1u, "o;o;", 0) /* assigned */ \
    X(REPP_TEMPLATE_INFO, 0xc8e8bc8bu, "s;s;s;i;o;", 0) \
    X(REP_CLASS_GIVE_TASK_CONTEXT, 0xca630e34u, "b;i;o;", 0) /* assigned */ \
    X(REP_CLASS_SRECORDS_CONTEXT, 0xcd52ede1u, "o;o;b;o;i;o;o;o;o;i;b;b;o;p;p;i;", 0) /* assigned */ \
    X(REP_CONSTANT, 0xc85cec82u, "i;i;i;i;o;s;b;o;", 0) \
    X(REP_CONTROL, 0xcb9ef256u, "o;o;o;o;o;o;o;o;i;o;", 0) /* assigned */ \
    X(REP_DATE, 0xc87ccd61u, "i;i;i;", 0) /* assigned */ \
    X(REP_DAYS_IN_MONTH, 0xcbab7761u, "n32;", 0) /* assigned */ \
    X(REP_DAYS_IN_WEEK, 0xc97b7f29u, "n8;", 0) /* assigned */ \
    X(REP_DG_PARAMS, 0xcd8c6cceu, "o;o;o;", 0) /* assigned */ \
    X(REP_FIELD, 0xc8dcb0deu, "s;s;s;s;s;i;i;i;i;i;b;b;o;o;", 0) \
    X(REP_FIELD_TYPE_INFO, 0xc8f4c047u, "i;s;o;", 0) \
    X(REP_FILTER_BOOL, 0xc8eec11cu, "i;b;o;", 0) \
    X(REP_FILTER_EXPRESSION, 0xc8ef1755u, "i;i;i;o;ol;o;", 0) \
    X(REP_HDWMY, 0xc87325ecu, "i;i;", 0) /* assigned */ \
    X(REP_OPERATOR_INFO, 0xc8609501u, "i;s;s;o;", 0) \
    X(REP_OUTPUT_TYPE_INFO, 0xca8b0deeu, "i;s;b;b;b;s;s;s;s;o;o;", 0) \
    X(REP_PARAM, 0xcacaf04eu, "i;s;s;s;i;o;o;", 0) \
    X(REP_PARAMS, 0xc8d4c590u, "s;s;s;s;s;s;s;s;s;s;s;s;i;o;b;i;o;o;o;o;", 0) \
    X(REP_PARAM_INSTANCE, 0xcacafb0cu, "o;o;o;", 0) \
    X(REP_PLG_SCREEN, 0xcab446cbu, "o;", 0) /* assigned */ \
    X(REP_RECORD, 0xcd5f3de4u, "o;o;", 0) /* assigned */ \
    X(REP_RECORD_FIELD, 0xcbe4f3ebu, "i;o;o;", 0) /* assigned */ \
    X(REP_RECORD_FROM_RECORD_PRE_CALC, 0xc82741bfu, "o;o;o;i;o;i;b;o;", 0) /* assigned */ \
    X(REP_RESTRICTION, 0xcad0ec88u, "s;s;s;s;o;o;o;", 0) \
    X(REP_SELECTION_TREE, 0xc97d735au, "o;", 0) /* assigned */ \
    X(REP_SORT, 0xc8ece3d3u, "i;i;b;", 0) \
    X(REP_SORT_CALLBACK_CONTEXT, 0xc9cac2c7u, "o;p;p;i;", 0) \
    X(REP_SQL_FILTER, 0xcad0f95fu, "s;s;o;o;", 0) \
    X(REP_SQL_MERGE_FIELDS, 0xcab0b278u, "s;s;s;s;", 0) \
    X(REP_SQL_OP_LIST, 0xca9ae7d9u, "o;o;", 0) \
    X(REP_SQL_SELECT_FIELD, 0xcab2b31cu, "s;s;i;", 0) \
    X(REP_SQL_TABLE_REQUEST, 0xca9ae84eu, "o;o;o;o;o;s;o;", 0) \
    X(REP_SRECORDS_INFO, 0xc9d4c0b2u, "s;o;o;", 0) \
    X(REP_SRECORDS_RECEIVE_CONTEXT, 0xce7bd997u, "b;p;p;p;o;o;o;o;i;o;d;i;i;s;o;i;i;i;", 0) /* assigned */ \
    X(REP_SRECORDS_SEND_CONTEXT, 0xcd3aa3e0u, "p;o;o;i;i;b;i;i;p;p;p;o;o;", 0) /* assigned */ \
    X(REP_TABLE, 0xca922027u, "s;o;o;o;", 0) /* assigned */ \
    X(REP_TABLE_INFO, 0xcf381914u, "s;s;s;b;b;i;o;", 0) /* assigned */ \
    X(REP_TEMPLATE, 0xc8d51525u, "o;o;o;", 0) \
    X(REP_TIME, 0xcba2c74cu, "i;i;i;i;", 0) /* assigned */ \
    X(REP_WEEKS_IN_MONTH, 0xcb2593d1u, "n8;", 0) /* assigned */ \
    /* reports: classes, report production and filter component lists */ \
    X(REP_CLASS_INFO, 0xcfbff6b4u, "s;s;o;", 0) /* assigned */ \
    X(REP_LOAD_CLASS_CONTEXT, 0xc813a986u, "b;p;s;", 0) /* assigned */ \
    X(REP_CLASS_PROGRESS_CONTEXT, 0xcff72d4fu, "p;p;", 0) /* assigned */ \
    X(REP_PROD_REP_PROGRESS_CONTEXT, 0xc9421906u, "p;p;", 0) /* assigned */ \
    X(REP_FILTER_COMPONENT, 0xc858a21bu, "s;i;s;i;o;", 0) \
    X(RESTORE_ARGS, 0xca1cdadbu, "s;s;i;s;s;s;o;o;o;o;", 0) /* jobs */ \
    X(RESTORE_LATEST_EXT, 0xca14edb9u, "b;o;", 0) /* jobs */ \
    X(RESTORE_SELECTIONS, 0xca1cd9f9u, "i;o;o;o;o;b;i;i;b;", 0) /* jobs */ \
    X(ROW_COL, 0xca9b0be4u, "i;i;", 0) \
    X(SCHEDULE_ARGS, 0xc9b10e75u, "i;i;i;i;i;i;i;i;i;c8;c8;c32;b;s;o;", 0) /* jobs */ \
    X(SCHEDULE_PRIORITY_EXT, 0xc9b29255u, "i;o;", 0) /* jobs */ \
    X(SCHEDULE_RETRY_EXT, 0xc9b29301u, "i;i;o;", 0) /* jobs */ \
    X(SCHED_BACKUP_SELECTION_SET_INFO, 0xcc785102u, "s;s;s;i;o;", 0) /* assigned */ \
    X(SCHED_BACKUP_SELECTION_SET_LIST_REPLY, 0xcd6e891du, "i;o;o;", 0) /* assigned */ \
    X(SCHED_BACKUP_SELECTION_SET_LIST_REQUEST, 0xced8e214u, "i;s;s;s;b;b;b;o;", 0) /* assigned */ \
    X(SCHED_CHANGES, 0xcbb8cd0au, "i;i;i;i;i;s;o;o;", 0) /* assigned */ \
    X(SCHED_GET_SET_REPLY, 0xc812c3e7u, "i;b;s;o;", 0) /* assigned */ \
    X(SCHED_GET_SET_REQUEST, 0xcc674ef2u, "i;s;s;", 0) /* assigned */ \
    X(SCHED_INSTANCE, 0xca9bd6b2u, "i;i;i;o;", 0) /* assigned */ \
    X(SCHED_JOB_SUBMISSION, 0xcfc9de7du, "b;o;o;", 0) /* assigned */ \
    X(SCHED_JOB_SUBMISSION_EXT, 0xc8084b65u, "b;o;o;b;o;", 0) /* assigned */ \
    X(SCHED_PHASE_INFO, 0xc835d865u, "i;o;o;i;i;i;b;i;b;o;", 0) /* assigned */ \
    X(SCHED_SAVE_SET_REPLY, 0xce3c48e0u, "i;b;s;i;", 0) /* assigned */ \
    X(SCHED_SAVE_SET_REQUEST, 0xcf53761du, "i;s;o;", 0) /* assigned */ \
    X(SCHED_SET_FILTER_COPIES_EXTENSION, 0xc909fdb0u, "b;o;", 0) /* assigned */ \
    X(SCHED_SET_REQUEST_AUTH_COOKIE_EXTENSION, 0xc99f8601u, "o;o;", 0) /* assigned */ \
    /* schedule database: instance status lists, transfer statistics, backup size */ \
    X(SCHED_INST_STATUS, 0xcc050e0fu, "i;i;i;i;i;i;o;o;o;", 0) /* assigned */ \
    X(JOB_TRANSFER_STATS, 0xcee44c8bu, "I;i;i;o;i;", 0) /* assigned */ \
    X(DB_BACKUP_SIZE, 0xc9154d46u, "I;s;i;b;o;", 0) /* assigned */ \
    /* scheduler: bulk phase requests and the original run of a repeated one */ \
    X(SCHED_NEW_PHASE_CONTEXT, 0xccae7d38u, "p;i;i;i;i;i;b;b;o;o;o;o;o;", 0) /* assigned */ \
    X(SCHED_ORIGINAL_INSTANCE, 0xca9b7923u, "o;o;", 0) /* assigned */ \
    /* auditor: client groups and their requests; the core administration plug-in's client event */ \
    X(AUD_CLIENTGROUP, 0xccb9f644u, "s;s;i;o;b;o;", 0) /* assigned */ \
    X(AUD_ADD_CLIENTGROUP_REQUEST, 0xc923777fu, "s;o;", 0) /* assigned */ \
    X(AUD_ADD_CLIENTGROUP_RESPONSE, 0xccbf8ff4u, "b;s;o;", 0) /* assigned */ \
    X(AUD_GET_CLIENTGROUP_LIST_RESPONSE, 0xcc692c8eu, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_CLIENTGROUP_MEMBERSHIP, 0xcf1785d8u, "s;i;o;", 0) /* assigned */ \
    X(AUD_FILTER_CLIENTS_REQUEST, 0xcafca2dbu, "o;o;o;", 0) /* assigned */ \
    X(AUD_FILTER_CLIENTS_RESPONSE, 0xcd5d64e9u, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_ALLOWED_CLIENTS_REQUEST, 0xc93f2d68u, "o;o;", 0) /* assigned */ \
    X(AUD_ALLOWED_CLIENTS_RESPONSE, 0xca3b59d6u, "b;s;b;o;o;", 0) /* assigned */ \
    X(AUD_PUT_CLIENTS_IN_GROUPS_REQUEST, 0xcc8a8b68u, "o;o;o;", 0) /* assigned */ \
    X(AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE, 0xcee8290cu, "b;o;o;", 0) /* assigned */ \
    X(AUD_CLIENT_MEMBERSHIPS, 0xcc433da6u, "s;o;o;", 0) /* assigned */ \
    X(AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST, 0xcb0e02a0u, "s;o;", 0) /* assigned */ \
    X(CORE_CLIENT_EVENT_DETAILS, 0xca495033u, "s;i;o;", 0) /* assigned */ \
    X(ACTION_AND_MSG_COOKIE, 0xc944f013u, "o;o;o;", 0) /* assigned */ \
    /* backup and restore streams: the streams, the device manager's stream messages and the items of media requests */ \
    X(BACKUP_STREAM, 0xce0550a0u, "u;u;I;I;I;I;I;I;o;i;o;i;i;i;p;i;p;p;b;b;b;b;b;o;b;o;b;o;i;d;i;b;o;b;p;i;b;b;b;", 0) /* assigned */ \
    X(RESTORE_STREAM, 0xcc4ce632u, "u;u;I;I;I;I;I;I;I;I;o;i;o;i;i;i;p;b;b;p;i;p;b;b;o;i;b;p;i;i;b;b;b;i;", 0) /* assigned */ \
    X(RESTORE_STREAM_PROGRESS, 0xc91c920bu, "I;I;I;I;i;", 0) /* progress information marker */ \
    X(DEVMGR_SEGMENT_SPACE_LEFT, 0xc982bd43u, "I;I;I;", 0) /* assigned */ \
    X(DEVMGR_EOM_WARNING_REQUEST, 0xcb9e7e5fu, "I;o;i;", 0) /* assigned */ \
    X(DEVMGR_NDMP_TRANSFER_RESULTS, 0xc8848413u, "I;I;I;i;i;i;b;b;o;", 0) /* assigned */ \
    X(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST, 0xc88b72a8u, "I;i;o;", 0) /* assigned */ \
    X(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST, 0xcd03c7cbu, "I;o;i;", 0) /* assigned */ \
    X(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY, 0xca7bf33au, "b;o;", 0) /* assigned */ \
    X(MEDMGR_CONTINUATION_MEDIA, 0xc86472d2u, "i;o;", 0) /* assigned */ \
    X(MEDMGR_DEVICE_CLIENTS, 0xcea3051bu, "o;o;o;", 0) /* assigned */ \
    X(MEDMGR_DISABLE_RESCHEDULE, 0xcb5ccd63u, "b;", 0) /* assigned */ \
    X(MEDMGR_FORCE_RESCHEDULE, 0xcbab746eu, "b;", 0) /* assigned */ \
    X(MEDMGR_EXCLUDED_STREAMS, 0xce2426f2u, "o;", 0) /* assigned */ \
    X(MEDMGR_MINIMUM_DEVICE_VERSION, 0xcfc9eeb6u, "i;o;", 0) /* assigned */ \
    X(MED_SELECT_BLOCK_SIZE, 0xcc800664u, "i;i;i;o;", 0) /* assigned */ \
    X(MED_NDMP_MEDIA, 0xcd75003eu, "i;o;", 0) /* assigned */ \
    X(SCREEN_ITEM, 0xc99e9e23u, "i;i;i;o;o;o;b;b;o;o;", 0) \
    X(SCSI_CMD, 0xc8d771ecu, "i;n16;i;p;i;i;i;n22;", 0) /* assigned */ \
    X(SCSI_DEVICE, 0xcdb9d356u, "i;i;i;i;", 0) /* assigned */ \
    X(SCSI_FD, 0xcf778a3eu, "s;o;i;s;s;s;s;i;i;b;b;b;b;b;o;p;i;i;i;i;", 0) /* assigned */ \
    X(SELECTION_ITEM, 0xc99eab21u, "s;b;", 0) \
    X(SELECTION_OPTIONS_SET, 0xcbaadf8bu, "s;o;", 0) /* assigned; jobs */ \
    X(SET_PROCESS_CONTEXT_REQUEST, 0xcf00002fu, "o;o;", 0) /* assigned */ \
    X(SHM_SEGMENT, 0xcf000040u, "i;", 0) /* assigned */ \
    X(SQUEEZE, 0xc86f0d71u, "s;s;s;i;i;b;", 0) \
    X(STAT_ANNOUNCE_RECORDS, 0xc98aaa17u, "s;s;o;i;o;", 0) \
    X(STAT_ANNOUNCE_RECORDS_REPLY, 0xc98aaa4eu, "s;b;i;o;", 0) \
    X(STAT_ANNOUNCE_TASK_RETURN_CONTEXT, 0xcb8f8b0bu, "b;b;i;i;i;", 0) /* assigned */ \
    X(STAT_POST_RECORD, 0xc9b501c5u, "o;s;s;i;o;", 0) \
    X(STNZ_DYNAMIC_LIST, 0xcf000030u, "o;s;", 0) /* assigned */ \
    X(STNZ_FILE, 0xcf000031u, "o;i;s;s;s;s;i;", 0) /* assigned */ \
    X(STNZ_SCAN_FOR_STNZ_LISTS_CONTEXT, 0xcf000032u, "o;s;b;", 0) /* assigned */ \
    X(SYS_STAT, 0xc8550014u, "I;I;i;i;i;i;i;i;i;i;i;i;i;i;", 0) \
    X(TABNAME, 0xca70c354u, "s;i;", 0) \
    X(TAB_PAGE, 0xc99ea6dau, "s;", 0) \
    X(TASK_CONTEXT, 0xcc52f34eu, "s;i;i;o;o;", 0) \
    X(TIMER_CALLBACK, 0xca18f97au, "p;p;", 0) \
    X(TIME_INPUT, 0xc86cae64u, "i;", 0) \
    X(TIME_OFFSET, 0xca1ceab8u, "i;i;", 0) \
    X(TIME_TIMEOUT, 0xca1cea91u, "i;i;", 0) \
    X(TIMR_EVENT, 0xc920fcdfu, "o;o;", 0) \
    X(TREE, 0xc8a2f9a1u, "o;o;l;", 0) \
    X(TREENODE, 0xc8a2f9b6u, "o;l;l;o;l;o;b;l;", 0) \
    X(TREE_HOLDER, 0xc99eaa83u, "i;o;o;", 0) \
    X(VAPP, 0xcaaecdf8u, "s;i;s;o;o;s;i;o;", 0) \
    X(WIZZY_LIST, 0xc99eae75u, "o;", 0) \
    X(WIZZY_ROW, 0xc99eb059u, "o;b;", 0) \
    X(XDR, 0xc93929d1u, "o;o;", 0) /* assigned */ \
    X(XDR_CHANNEL, 0xcb94ccfdu, "o;o;o;i;p;p;", 0) /* assigned */ \
    X(XDR_FIELD, 0xcb6a1ddeu, "i;i;b;i;o;o;", 0) /* assigned */ \
    X(XDR_RECEIVE_BUFFER, 0xcc2be5bau, "b;b;b;n4;i;i;i;d;p;p;", 0) /* assigned */ \
    X(XDR_SEND_BUFFER, 0xca99b86bu, "b;o;i;d;i;", 0) /* assigned */ \
    X(XDR_TEMPLATE, 0xce20d10cu, "i;s;o;p;", 0) /* assigned */ \
    X(XDR_UNION_ENTRY, 0xcf98a4bau, "i;o;b;", 0) /* assigned */ \
    /* log daemon: page listing, live readers, dumps, log-file backup, CLI permission */ \
    X(LOGD_LOGFILE, 0xce0dc3f4u, "i;i;i;o;", 0) /* assigned */ \
    X(LOGD_LIVEUPDATE, 0xcc00484bu, "o;o;", 0) /* assigned */ \
    X(LOGD_DUMP_REQUEST, 0xcddfaf64u, "s;i;o;", 0) /* assigned */ \
    X(LOGD_DUMP_RETURN, 0xcafbd8e9u, "b;s;", 0) /* assigned */ \
    X(LOG_BACKUP_LOG_FILE, 0xcbfafb08u, "i;o;o;o;", 0) /* assigned */ \
    X(LOGD_BACKUP_REPLY, 0xc9ab2395u, "b;o;o;", 0) /* assigned */ \
    X(CLI_PERMISSION_ALLOWED_REPLY, 0xcc1c8b91u, "b;o;o;", 0) /* assigned */ \
    /* the log daemon: log events, its screens, the "Logs" table and the command-line requests */ \
    X(LOG_EVENT, 0xc8befa23u, "s;s;i;o;", 0) /* assigned */ \
    X(LOGD_SCREEN_CALLBACK, 0xcf97ce56u, "p;o;i;", 0) /* assigned */ \
    X(LOGD_EVENT_SCREEN_CONTEXT, 0xc95aeca1u, "i;i;i;", 0) /* assigned */ \
    X(LOG_MESSAGE_DETAILS, 0xcfba435du, "i;i;i;i;s;s;s;o;", 0) /* assigned */ \
    X(REP_LOGS_CONTEXT, 0xc8dd793fu, "o;o;p;", 0) /* assigned */ \
    X(CLI_REQUEST, 0xcf22d3e1u, "o;i;i;b;o;", 0) /* assigned */ \
    X(CLI_REPLY, 0xcfb1850bu, "b;o;i;i;b;o;o;", 0) /* assigned */ \
    X(CLI_PURGE_LOGS_REQUEST, 0xcdc89433u, "i;o;", 0) /* assigned */ \
    /* the media manager's command-line targets and its drive status rows (the fields read) */ \
    X(CLI_LIB_SLOT_SPEC, 0xcda5e6e4u, "i;o;", 0) /* assigned */ \
    X(CLI_DEVICE_SPEC, 0xc9821462u, "i;o;", 0) /* assigned */ \
    X(CLI_BAY_SPEC, 0xcd119ba4u, "s;s;", 0) /* assigned */ \
    X(CLI_CLOSE_EE_PORT_REQUEST, 0xc9e87a8fu, "o;o;", 0) /* assigned */ \
    X(CLI_BULK_BLANK_MEDIA_REQUEST, 0xc964ae0eu, "o;o;o;o;", 0) /* assigned */ \
    X(CLI_LABEL_REQUEST, 0xcb68a892u, "o;o;o;o;i;", 0) /* assigned */ \
    X(CLI_DRIVE_STATUS, 0xcb4f6cedu, "s;s;s;s;s;i;i;o;", 0) /* assigned */ \
    X(CLI_DUMP_LOGS_REQUEST, 0xc8bd20c3u, "i;i;i;i;o;o;o;", 0) /* assigned */ \
    /* the media manager daemon and its batch engine */ \
    X(BROWSE_BACKUP_INFO_EXT, 0xccbf2b3bu, "s;i;o;", 0) /* assigned */ \
    X(CORE_COMPRESSOR_STARTED, 0xcb8cb970u, "b;i;o;", 0) /* assigned */ \
    X(DB_RESTORE_START, 0xcbb01abdu, "s;b;", 0) /* assigned */ \
    X(DB_RESTORE_STATUS, 0xc8f5dd1bu, "s;b;", 0) /* assigned */ \
    X(DEVMGR_DATA_TRANSFER, 0xcefbc44bu, "I;I;u;i;i;o;b;b;o;", 0) /* assigned */ \
    X(DEVMGR_HEADER, 0xcdf8a3fbu, "b;s;i;d;", 0) /* assigned */ \
    X(DEVMGR_INIT_MEDIA, 0xcd7a69d6u, "i;", 0) /* assigned */ \
    X(DEVMGR_MOVE_MEDIA, 0xcfd86912u, "i;i;u;", 0) /* assigned */ \
    X(DEVMGR_RECOVER_SPACE, 0xcf764bd4u, "I;i;i;", 0) /* assigned */ \
    X(DEVMGR_REQUEST_HEADER, 0xcb66a447u, "i;u;o;", 0) /* assigned */ \
    X(DEVMGR_RETURN, 0xcc143435u, "i;i;s;o;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_FILTER, 0xcd74b9a3u, "o;s;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_FILTER_REPLY, 0xcec98e51u, "s;b;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RECORD_INFO, 0xc9e26b65u, "b;i;s;o;", 0) /* assigned */ \
    X(MEDMGR_BATCH, 0xcfa3f7e0u, "i;s;o;u;u;o;p;i;s;o;o;o;", 0) /* assigned */ \
    X(MEDMGR_BATCH_DATA, 0xcf5e4e1au, "o;o;o;o;o;o;", 0) /* assigned */ \
    X(MEDMGR_BATCH_ENTRY, 0xc9f4d99du, "s;s;p;p;o;", 0) /* assigned */ \
    X(MEDMGR_BATCH_JUMP_POINT, 0xcbde2d85u, "s;", 0) /* assigned */ \
    X(MEDMGR_BLANK_INFO, 0xcb734758u, "o;", 0) /* assigned */ \
    X(MEDMGR_CALLBACK, 0xcf4118c9u, "p;o;o;o;i;", 0) /* assigned */ \
    X(MEDMGR_CLEAN_LIVES, 0xc9df0ab6u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_CLEAN_SLOT_LIFE, 0xcfde2a02u, "u;i;s;i;o;", 0) /* assigned */ \
    X(MEDMGR_CLOSE_EE_INFO, 0xcf3294eeu, "o;o;s;b;", 0) /* assigned */ \
    X(MEDMGR_CONFIG_REPLY, 0xcea8a533u, "i;s;", 0) /* assigned */ \
    X(MEDMGR_DEVICE_MEDIA_COMBO, 0xc940be6fu, "o;o;i;o;", 0) /* assigned */ \
    X(MEDMGR_GOT_BACKUP_RECORD, 0xcb60d7ecu, "o;o;", 0) /* assigned */ \
    X(MEDMGR_INCR_INDEX_INFO, 0xc888b7c3u, "b;o;s;o;", 0) /* assigned */ \
    X(MEDMGR_LABEL, 0xc90ff5dcu, "i;s;s;s;u;o;", 0) /* assigned */ \
    X(MEDMGR_LIB_MEDIA_SCAN, 0xcd31c6a4u, "u;u;s;", 0) /* assigned */ \
    X(MEDMGR_LIB_SCAN_CONTEXT, 0xcb5a7e31u, "u;s;o;i;", 0) /* assigned */ \
    X(MEDMGR_MEDIA_ALLOCATION, 0xc946c814u, "b;s;o;o;i;i;I;I;I;i;u;u;i;", 0) /* assigned */ \
    X(MEDMGR_MEDIA_TARGETS, 0xcac90c97u, "b;i;o;o;", 0) /* assigned */ \
    X(MEDMGR_NOTIFY_ORIGIN, 0xcef0beafu, "o;o;i;", 0) /* assigned */ \
    X(MEDMGR_PROPERTIES, 0xcccb4945u, "u;s;s;s;s;b;b;b;o;o;o;o;b;b;o;", 0) /* assigned */ \
    X(MEDMGR_REQUEST, 0xc8eb70cdu, "u;i;i;i;o;o;b;b;o;i;i;o;i;i;o;i;i;i;i;i;", 0) /* assigned */ \
    X(MEDMGR_SCAN_DATA, 0xca2c59b1u, "I;d;i;s;i;b;i;o;b;i;", 0) /* assigned */ \
    X(MEDMGR_SEGMENT_DATA, 0xca106f9fu, "b;o;", 0) /* assigned */ \
    X(MEDMGR_SEGMENT_EXTENT, 0xc954cb1fu, "I;I;u;u;u;u;", 0) /* assigned */ \
    X(MEDMGR_TRANSFER_RATE_INFO, 0xcdef567bu, "I;I;i;i;", 0) /* assigned */ \
    X(MEDMGR_USABLE_DRIVE, 0xcf4c9d80u, "o;o;o;b;b;b;", 0) /* assigned */ \
    X(MEDMGR_USABLE_MEDIA, 0xcd7dc903u, "o;o;o;o;i;b;", 0) /* assigned */ \
    X(MED_DUMMY_DRIVE_BAY, 0xcfa580f2u, "i;", 0) /* assigned */ \
    X(RESTORE_VIEW, 0xcf8477dbu, "i;i;s;", 0) /* assigned */ \
    /* auditor: event types, informs, launches, notification profiles and raising */ \
    X(AUD_EVENT_TYPE, 0xc870ab85u, "s;i;s;i;s;i;o;", 0) \
    X(AUD_GET_EVENT_LIST_REQUEST, 0xc932b814u, "s;o;", 0) \
    X(AUD_GET_EVENT_LIST_RESPONSE, 0xc932b8cbu, "b;o;o;", 0) \
    X(AUD_INFORM_ON_EVENT, 0xc870fe16u, "s;s;o;o;", 0) \
    X(AUD_LAUNCH_ON_EVENT, 0xc8729c8cu, "s;s;o;o;", 0) \
    X(AUD_EVENT_IN_PROGRESS, 0xc87c9c4au, "i;o;o;o;b;", 0) \
    X(AUD_EVENT_PROCESSOR, 0xc87ca954u, "i;o;", 0) \
    X(AUD_NOTIFY_TASK_COOKIE, 0xc87cb0d9u, "i;o;o;", 0) \
    X(AUD_EVENT_PROCESSING_OVER, 0xcb1d47a7u, "o;o;", 0) \
    X(NOT_NOTIFICATION, 0xc874a1d5u, "s;o;o;b;i;o;", 0) \
    X(NOT_ENV_VAR, 0xc874a2deu, "s;s;i;b;o;", 0) \
    X(NOT_SCRIPT_EXITED, 0xcb1f2635u, "b;i;o;", 0) \
    X(AUD_GET_GLOBAL_NOTIFICATION_REQUEST, 0xc8d2f3d9u, "i;o;", 0) \
    X(AUD_GET_GLOBAL_NOTIFICATION_RESPONSE, 0xc8d2f416u, "b;s;o;o;", 0) \
    X(AUD_SET_GLOBAL_NOTIFICATION_REQUEST, 0xc8d301d0u, "o;b;o;", 0) \
    X(AUD_SET_GLOBAL_NOTIFICATION_RESPONSE, 0xc8d30238u, "b;s;o;", 0) \
    X(NOT_METHOD_LIST_QUERY, 0xc882b101u, "s;o;o;", 0) \
    X(NOT_METHOD_LIST_RESULTS, 0xc882b3c1u, "o;b;o;o;", 0) \
    X(AUD_GET_NOTIFY_METHODS_CONTEXT, 0xc882bad8u, "o;o;o;i;", 0) \
    X(AUD_GET_EVENT_ENV_HANDLER_CONTEXT, 0xc88d0641u, "o;o;", 0) \
    X(REP_NOTIFY_INFO, 0xce84b809u, "b;i;s;s;s;o;", 0) \
    X(HV_OP_MSG_REQ, 0xc96cf9d7u, "s;o;o;", 0) \
    /* auditor: operator messages, their view, the command-line proxy start */ \
    X(HV_OP_MSG, 0xc96ce798u, "i;i;s;o;o;", 0) \
    X(MSG_FILE_REF, 0xc96d06c9u, "s;i;i;i;i;i;i;i;i;i;i;", 0) \
    X(HV_OP_MSG_MEM_HDR, 0xc96ce8d1u, "o;i;i;o;", 0) \
    X(OP_MSG_ENUM, 0xc970c46bu, "o;o;i;i;i;o;p;p;p;", 0) /* the two callbacks are pointers here */ \
    X(GUI_SCHED_COLUMN, 0xcaaaa2fbu, "i;s;i;i;", 0) \
    X(GUI_SCHED_ROW, 0xc991f383u, "i;i;i;o;i;o;o;", 0) /* assigned */ \
    X(GUI_OP_MESSAGE, 0xcb22c24au, "i;i;o;", 0) \
    X(GUI_OP_TREE_CB_CONTEXT, 0xcb24e00du, "o;o;o;", 0) \
    X(AUD_CLI_SESSION_REQUEST, 0xca78ef11u, "i;o;", 0) /* assigned */ \
    X(CLI_PROXY_TASK_ARGS, 0xcf90c392u, "i;o;o;", 0) /* assigned */ \
    X(AUD_CLI_PROXY_LAUNCH_CONTEXT, 0xcd7122c3u, "o;i;", 0) /* assigned */ \
    X(CLI_PROXY_START_FAILED, 0xcabd8e8bu, "s;o;", 0) /* assigned */ \
    X(CLI_PROXY_LOGON_REQUEST, 0xcc3d5a21u, "o;o;o;o;", 0) /* assigned */ \
    X(CLI_PROXY_LOGON_REPLY, 0xce91b7e4u, "b;o;o;", 0) /* assigned */ \
    X(REP_FORMAT_PORTION, 0xcfa60a69u, "s;i;", 0) /* assigned */ \
    X(REPP_MAKE_DIR_REQUEST, 0xcae56834u, "o;o;", 0) /* assigned */ \
    X(REPP_MAKE_DIR_REPLY, 0xc863feefu, "b;o;", 0) /* assigned */ \
    X(REPP_GET_FILE_REQUEST, 0xc8a7dc2fu, "o;s;o;", 0) /* assigned */ \
    X(REPP_GET_FILE_REPLY, 0xc847ebd7u, "b;o;", 0) /* assigned */ \
    X(REP_XFER_OUTPUT_CONTEXT, 0xcd5d819fu, "s;s;s;s;o;", 0) /* assigned */ \
    /* device manager: request results, the null driver's context, a scanned drive */ \
    X(DEVMGR_POSITION, 0xc98f7efcu, "b;i;i;i;o;", 0) /* assigned */ \
    X(DEVMGR_LOAD_MEDIA_RESULT, 0xce0ee388u, "i;b;o;", 0) /* assigned */ \
    X(DEVMGR_CHECK_MEDIA_RESULT, 0xcea5e726u, "i;o;", 0) /* assigned */ \
    X(DEVMGR_READ_BLOCK_RETURN, 0xcd359500u, "b;d;", 0) /* assigned */ \
    X(DEVMGR_ERROR, 0xceba840fu, "i;s;", 0) /* assigned */ \
    X(NULL_DEVICE_CONTEXT, 0xc81d0443u, "d;i;i;i;i;I;I;", 0) /* assigned */ \
    X(DRIVE_FD, 0xcc73885au, "o;s;s;s;i;ol;", 0) /* assigned */ \
    /* media format 2 */ \
    X(TAPE_DATA, 0xc8a12d1eu, "d;i;", 0) /* assigned */ \
    X(OSDATA, 0xca5d6dcau, "d;i;s;", 0) /* assigned */ \
    X(MTF_CONTEXT, 0xcf5efccbu, "n256;s;i;i;i;b;d;", 0) /* assigned */ \
    X(MEDIA_FORMAT_DATA_STREAM, 0xc8c76d74u, "I;d;i;s;b;b;b;i;", 0) /* assigned */ \
    X(SCHED_JOB_INTERFACE_ARGS, 0xca2ccd04u, "o;o;o;", 0) /* assigned */ \
    X(SCHED_PHASE_RETRY, 0xcb576e7au, "i;o;", 0) /* assigned */ \
    X(SCHED_RESUME, 0xcbe77b55u, "b;", 0) /* assigned */ \
    X(SCHED_EXTRA_PHASE_INSTRUCTIONS, 0xca0fb05fu, "o;o;", 0) /* assigned */ \
    X(SCHED_SUBMIT_JOB_REPLY, 0xc8a7b05bu, "b;b;s;s;i;o;", 0) /* assigned */ \
    X(SCHED_PHASE_SUBMITTED, 0xca6ceffcu, "b;i;s;o;", 0) /* assigned */ \
    X(SCHED_PHASE_SUBMISSION, 0xcab5b9e7u, "o;o;", 0) /* assigned */ \
    X(SCHED_TRIGGER_REPLY, 0xc82c3909u, "s;b;s;", 0) /* assigned */ \
    X(SCHED_WAITING_TRIGGER, 0xc89423a4u, "o;o;", 0) /* assigned */ \
    X(JOB_COMPLETED_EVENT_CONTEXT, 0xcbdfc191u, "i;i;i;o;", 0) /* assigned */ \
    X(AUD_GET_USER_JOB_QUOTA_REQUEST, 0xc8169a3cu, "o;o;", 0) /* assigned */ \
    X(AUD_GET_USER_JOB_QUOTA_RESPONSE, 0xc8eb3047u, "b;b;i;i;o;", 0) /* assigned */ \
    X(SCHED_NOTIFY_ORIGIN, 0xca45534du, "o;o;i;", 0) /* assigned */ \
    /* media selection: requests, candidate tree and mixed media */ \
    X(MEDMGR_MEDIA_REQUEST, 0xcf2a3684u, "I;I;I;u;u;u;i;o;i;b;o;i;i;o;i;i;b;o;i;b;o;b;i;i;o;i;", 0) /* assigned */ \
    X(MEDMGR_JOB_MEDIA, 0xca66476bu, "o;", 0) /* assigned */ \
    X(MED_CANDIDATE_ROOT, 0xca04896bu, "b;b;b;b;b;b;b;b;b;o;b;", 0) /* assigned */ \
    X(MED_CANDIDATE_CHANGER, 0xcf69a43fu, "o;b;o;o;o;b;", 0) /* assigned */ \
    X(MED_CANDIDATE_BAY, 0xcaf5a51bu, "o;b;u;i;p;", 0) /* assigned */ \
    X(MED_CANDIDATE_DRIVE, 0xcdce159bu, "o;b;b;b;", 0) /* assigned */ \
    X(MED_CANDIDATE_MEDIA, 0xcfff4118u, "o;o;b;b;i;o;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_CONTEXT, 0xc8ad00b4u, "b;o;o;o;o;o;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_SLOT, 0xcb20ce11u, "i;i;b;i;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_DRIVE, 0xca1a2fa0u, "i;o;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_DRIVE_TYPE_DRIVES, 0xcbb3eba0u, "i;i;i;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_TYPE, 0xcbf0b95fu, "i;s;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_DATA_DRIVE, 0xc8d8f3f2u, "i;s;o;", 0) /* assigned */ \
    X(MEDMGR_MIXED_MEDIA_DATA_MEDIA, 0xcae9a771u, "i;s;o;", 0) /* assigned */ \
    X(MEDMGR_IMPORT_TYPE_EXT, 0xcff4a3bfu, "b;i;", 0) /* assigned */ \
    /* auditor: user administration, media groups, backup of its files */ \
    X(AUD_GET_USER_DETAILS_REQUEST, 0xc8c4a85fu, "i;o;", 0) /* assigned */ \
    X(AUD_GET_USER_DETAILS_RESPONSE, 0xcf624f45u, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_USER_DETAILS, 0xcbe156c0u, "s;i;s;s;s;s;s;s;s;s;s;s;s;o;", 0) /* assigned */ \
    X(AUD_SET_USER_DETAILS_REQUEST, 0xcbd4ed8bu, "i;o;o;", 0) /* assigned */ \
    X(AUD_SET_USER_DETAILS_RESPONSE, 0xcf46db29u, "b;s;o;", 0) /* assigned */ \
    X(AUD_GET_USER_MEMBERSHIPS_REQUEST, 0xcd2c5978u, "i;o;", 0) /* assigned */ \
    X(AUD_GET_USER_MEMBERSHIPS_RESPONSE, 0xcd604534u, "b;o;s;o;", 0) /* assigned */ \
    X(AUD_USER_MEMBERSHIPS, 0xceea126fu, "o;o;b;b;b;o;", 0) /* assigned */ \
    X(AUD_SET_USER_MEMBERSHIPS_REQUEST, 0xcf884d14u, "i;o;", 0) /* assigned */ \
    X(AUD_SET_USER_MEMBERSHIPS_RESPONSE, 0xcc7a4318u, "b;s;o;", 0) /* assigned */ \
    X(AUD_GET_USER_PRIVILEGES_REQUEST, 0xcf771a97u, "i;o;", 0) /* assigned */ \
    X(AUD_GET_USER_PRIVILEGES_RESPONSE, 0xcbf8cccdu, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_USER_PRIVILEGES, 0xcc43b5d2u, "o;b;i;b;i;b;o;", 0) /* assigned */ \
    X(AUD_SET_USER_PRIVILEGES_REQUEST, 0xcff59fe3u, "i;o;", 0) /* assigned */ \
    X(AUD_SET_USER_PRIVILEGES_RESPONSE, 0xcb6c4df1u, "b;s;o;", 0) /* assigned */ \
    X(AUD_GET_USER_NOTIFICATION_REQUEST, 0xc82f6330u, "i;o;", 0) /* assigned */ \
    X(AUD_GET_USER_NOTIFICATION_RESPONSE, 0xcb05cd1cu, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_SET_USER_NOTIFICATION_REQUEST, 0xc837356cu, "i;o;", 0) /* assigned */ \
    X(AUD_SET_USER_NOTIFICATION_RESPONSE, 0xc9af3ae0u, "b;s;o;", 0) /* assigned */ \
    X(AUD_GET_USER_MEDIA_INFO_REQUEST, 0xcf67caeeu, "i;o;o;", 0) /* assigned */ \
    X(AUD_GET_USER_MEDIA_INFO_RESPONSE, 0xca4a4552u, "b;b;o;b;i;o;", 0) /* assigned */ \
    X(SCHED_REASSIGN_JOB_OWNERS, 0xcb904ddeu, "i;i;s;o;", 0) /* assigned */ \
    X(AUD_GET_MEDIAGROUP_LIST_RESPONSE, 0xcecb6e15u, "b;s;o;o;", 0) /* assigned */ \
    X(AUD_START_BACKUP_REPLY, 0xca345b7eu, "o;i;o;", 0) /* assigned */ \
    X(AUD_START_RESTORE_REPLY, 0xceffc738u, "o;i;o;", 0) /* assigned */ \
    X(SCHED_REPORT_JOB_STATUS, 0xc9b0e417u, "o;s;i;b;", 0) /* assigned */ \
    X(SCHED_GET_JOB_REQUEST, 0xc9b0e418u, "i;i;", 0) /* assigned */ \
    X(SCHED_GET_JOB_REPLY, 0xc9b0e419u, "i;b;s;o;", 0) /* assigned */ \
    X(SCHED_REQUEST_INSTANCE_DATA, 0xc9b0e41au, "o;o;", 0) /* assigned */ \
    X(SCHED_INSTANCE_DATA, 0xc9b0e41bu, "o;o;", 0) /* assigned */ \
    X(SCHED_JOB_PHASE_STATUS_UPDATE, 0xc9b0e41cu, "o;s;i;", 0) /* assigned */ \
    X(SCHED_POLICY, 0xcf995698u, "s;o;o;s;s;o;", 0) /* assigned; policies */ \
    X(SCHED_QUASI_JOB, 0xcb80fa56u, "s;s;s;s;s;s;s;s;o;b;o;", 0) /* assigned */ \
    X(SCHED_POLICY_CLIENT, 0xc87146bbu, "s;i;o;", 0) /* assigned */ \
    X(SCHED_POLICY_JOB, 0xccee35eeu, "i;s;s;s;o;", 0) /* assigned */ \
    X(SCHED_POLICY_MSG_CONTEXT, 0xc964f98eu, "o;o;o;o;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_STATUS_UPDATE, 0xcad19095u, "s;s;s;i;o;", 0) /* assigned */ \
    X(SCHED_SAVE_POLICY_REQUEST, 0xcce49afdu, "o;o;o;", 0) /* assigned */ \
    X(SCHED_SAVE_POLICY_REPLY, 0xc87f3a75u, "b;s;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_APPLY_CLIENTS_REQUEST, 0xc899b01eu, "s;o;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_APPLY_CLIENTS_REPLY, 0xc93af4bau, "b;s;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_CUSTOMISED_REQUEST, 0xc9551936u, "o;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_CUSTOMISED_REPLY, 0xc94a723du, "b;s;o;b;o;o;o;", 0) /* assigned */ \
    X(REP_PRODUCED_REPORT, 0xca557273u, "o;b;o;", 0) /* assigned */ \
    X(REP_STORED_RECORDS, 0xcc055403u, "o;o;o;", 0) /* assigned */ \
    X(REP_PRODUCED_REPORT_INFO, 0xceb47cfau, "s;i;i;s;s;", 0) /* assigned */ \
    X(SCSI_TAPE_CONTEXT, 0xcb5e7a63u, "o;i;i;b;b;b;b;b;b;b;", 0) /* assigned */ \
    X(DEVMGR_TYPED_TEMPLATE, 0xcef5af00u, "i;o;", 0) /* assigned */ \
    X(CHG_FD, 0xce3caeeau, "o;s;s;s;b;i;i;i;ol;", 0) /* assigned */ \
    X(CHG_ELEMENT_STATUS_RESULT, 0xc8edfff0u, "i;i;i;i;i;i;s;", 0) /* assigned */ \
    X(DEVMGR_CHG_STATUS_RESULT, 0xc8e41b33u, "i;o;o;i;i;i;i;o;u;", 0) /* assigned */ \
    X(DEVMGR_MOVE_MEDIA_RESULT, 0xcd33a24fu, "o;o;", 0) /* assigned */ \
    X(DEVMGR_DEVICE_CHGSTATUS, 0xced79c9bu, "s;", 0) /* assigned */ \
    X(DEVMGR_STATUS, 0xcb98e63au, "b;s;", 0) /* assigned */ \
    X(DEVMGR_PREVENT_ENTRY_EXIT_RETURN, 0xcd434c22u, "b;s;o;", 0) /* assigned */ \
    X(CPIO_CONTEXT, 0xcd7c9a01u, "I;d;b;i;", 0) /* assigned */ \
    X(MEDIA_FORMAT, 0xcb41e6a3u, "o;o;i;", 0) /* assigned */ \
    X(REP_REPORT_TO_OUTPUT, 0xcae89501u, "o;s;o;", 0) \
    X(REP_USERS_CONTEXT, 0xcef6fac3u, "o;o;o;", 0) /* assigned */ \
    X(REP_GROUPS_CONTEXT, 0xcd44d662u, "o;o;", 0) /* assigned */ \
    X(REP_AUDIT_CONTEXT, 0xcfd45b79u, "I;", 0) /* assigned */ \
    X(REP_OPMSGS_CONTEXT, 0xcfbdb352u, "o;", 0) /* assigned */ \
    X(REP_NOTIFY_CONTEXT, 0xcec18b49u, "o;o;", 0) /* assigned */ \
    X(REP_EVENTTYPES_CONTEXT, 0xcdd4d3f0u, "o;o;", 0) /* assigned */ \
    X(REP_PRIVS_CONTEXT, 0xcb8d3702u, "o;o;", 0) /* assigned */ \
    X(REP_DRIVES_CONTEXT, 0xc97cb1e8u, "o;o;", 0) /* assigned */ \
    X(REP_LIBRARIES_CONTEXT, 0xce3f9830u, "o;o;", 0) /* assigned */ \
    X(REP_EEPORTS_CONTEXT, 0xce29578du, "o;o;o;", 0) /* assigned */ \
    X(REP_LIBRARY_SLOTS_CONTEXT, 0xc99f62a2u, "o;o;o;", 0) /* assigned */ \
    X(REP_MEDIA_CONTEXT, 0xc973d0cfu, "o;o;o;", 0) /* assigned */ \
    X(REP_SEGMENTS_CONTEXT, 0xcbc4796bu, "o;o;", 0) /* assigned */ \
    X(REP_BACKUP_RECORDS_CONTEXT, 0xcab511a6u, "o;d;o;", 0) /* assigned */ \
    X(REP_PRIV, 0xcd59d410u, "i;s;", 0) /* assigned */ \
    X(MEDMGR_USER_SPACE_USED, 0xcd573f96u, "I;i;i;", 0) /* assigned */ \
    X(MEDMGR_REQUEST_TIMEOUT, 0xcfba33d6u, "i;o;", 0) /* assigned */ \
    X(MEDMGR_REQUEST_PRIORITY, 0xcec95838u, "i;i;o;", 0) /* assigned */ \
    X(MEDMGR_ASF2_MOUNT_REQUEST, 0xcc7a614fu, "s;s;i;i;s;o;", 0) /* assigned */ \
    X(MEDMGR_ASF2_MOUNT_REPLY, 0xc8178b69u, "s;i;o;", 0) /* assigned */ \
    X(JOBMGR_CHILD_PROCESS, 0xcb4a7d01u, "i;o;b;b;", 0) /* assigned */ \
    X(JOB_INSTANCE_V2, 0xcb4a7d02u, "i;i;i;o;b;s;s;o;", 0) /* assigned */ \
    X(JMGR_RUN_SCRIPT, 0xcb4a7d03u, "s;s;b;", 0) /* assigned */ \
    X(JMGR_SCRIPT_INFO, 0xcb4a7d04u, "o;o;o;", 0) /* assigned */ \
    X(JOB_SPAWN_ON_SELECTED_CLIENT, 0xcb4a7d05u, "i;", 0) /* assigned */ \
    X(JOB_SPAWN_ON_SERVER, 0xcb4a7d06u, "i;", 0) /* assigned */ \
    X(JOB_SPAWN_ALTERNATE_INTERFACE, 0xcb4a7d07u, "i;", 0) /* assigned */ \
    X(JOB_SPAWN_ALTERNATE_PROCESS, 0xcb4a7d08u, "s;", 0) /* assigned */ \
    X(SCHED_GUI_ROW_CONTEXT, 0xcd6a0e01u, "o;i;i;", 0) /* assigned */ \
    X(SCHED_GUI_STATUS_DETAILS, 0xcd6a0e02u, "o;s;i;", 0) /* assigned */ \
    X(SCHED_GUI_JOB_SCREEN_STATUS_DETAILS, 0xcd6a0e03u, "i;i;i;", 0) /* assigned */ \
    X(SCHED_REFRESH_COOKIE_CHECK, 0xcd6a0e04u, "o;b;i;o;", 0) /* assigned */ \
    X(SCHED_FAIL_STOPPED_JOBS, 0xcd6a0e05u, "s;s;", 0) /* assigned */ \
    X(MMGR_BACKUP_ID_REQUEST, 0xcf208331u, "i;o;o;", 0) /* assigned */ \
    X(MMGR_BACKUP_ID_RESPONSE, 0xcce5e9d7u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_FILE_REQUEST, 0xcb5cb8a9u, "u;o;", 0) /* assigned */ \
    X(MEDMGR_UPDATE_BACKUP_RECORD, 0xca3d3ab0u, "u;u;i;i;b;o;i;i;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RECORD_UPDATED, 0xce6480aeu, "b;o;", 0) /* assigned */ \
    X(MEDMGR_RETIRE_SESSION, 0xcfb72cb3u, "u;u;o;", 0) /* assigned */ \
    X(MEDMGR_SESSION_RETIRED, 0xcd47607bu, "b;o;", 0) /* assigned */ \
    X(MEDMGR_INCR_INDEX_REQUEST_V2, 0xcd7cf73eu, "i;s;b;s;o;o;", 0) /* assigned */ \
    X(MEDMGR_INCR_INDEX_REQUEST, 0xcf5ba979u, "s;i;s;o;", 0) /* assigned */ \
    X(MMGR_TRUNCATE_STREAM, 0xcc64d57du, "I;u;o;i;", 0) /* assigned */ \
    X(MMGR_TRUNCATED_STREAM, 0xcf445e19u, "b;o;", 0) /* assigned */ \
    X(MMGR_REQUEST_SEGMENT_LIST, 0xcf0b8152u, "u;o;", 0) /* assigned */ \
    X(MMGR_SEGMENT_LIST, 0xcd4bc856u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_GET_SEGMENTS, 0xcea88b77u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_SEGMENTS, 0xca0406b7u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUPS_USING_TAG, 0xca7dccddu, "s;s;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUPS_USING_TAG_REPLY, 0xc8cbfce3u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_INDEX_WRITTEN, 0xcc1e080fu, "I;u;u;u;i;i;o;i;", 0) /* assigned */ \
    X(MEDMGR_SESSION, 0xcf349a5fu, "u;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_INFO, 0xcdd4c048u, "u;o;o;s;u;", 0) /* assigned */ \
    X(MEDMGR_RETIRE_CONTEXT, 0xc9a1f92bu, "o;o;o;o;o;i;i;u;b;b;p;i;i;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT, 0xc8d28658u, "i;", 0) /* assigned */ \
    X(MEDMGR_PLUGIN, 0xca6387bau, "s;i;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_LIST_REPLY, 0xcaa59f95u, "o;o;", 0) /* assigned */ \
    X(TAPE_SAVESET, 0xc9a3e417u, "s;i;i;b;", 0) /* assigned */ \
    X(TAPE_FORMAT, 0xce17b6d2u, "i;i;i;o;s;i;i;i;b;b;I;I;I;I;I;", 0) /* assigned */ \
    X(PLUGIN_DO_ACTION_EXT, 0xcd6a0e06u, "i;i;o;o;i;o;o;i;", 0) /* assigned */ \
    X(PLG_MULTI_ITEM_ERROR, 0xcd6a0e07u, "s;s;o;", 0) /* assigned */ \
    X(PLG_MULTI_ITEM_PROGRESS, 0xcd6a0e08u, "s;s;o;", 0) /* assigned */ \
    X(PLG_PROGRESS_CONTEXT, 0xcd6a0e09u, "o;i;s;b;b;", 0) /* assigned */ \
    X(DEVMGR_SEGMENT, 0xcd5e6a01u, "u;I;I;I;i;i;i;i;b;i;", 0) /* assigned */ \
    X(CHG_SCSI_CONTEXT, 0xc95c5c01u, "o;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;i;i;i;i;i;i;i;i;o;", 0) /* assigned */ \
    X(DEVMGR_DEVICE_SEARCH, 0xc95c5c02u, "i;o;o;o;", 0) /* assigned */ \
    X(DEVMGR_AUTO_SCAN, 0xc95c5c03u, "b;o;", 0) /* assigned */ \
    X(SCHED_GET_JOB_LIST_REQUEST, 0xce4fdec6u, "i;i;", 0) /* assigned */ \
    X(SCHED_GET_JOB_LIST_REPLY, 0xc9c5cfdbu, "i;b;s;i;o;", 0) /* assigned */ \
    X(SCHED_GET_JOB_LIST_V2_REQUEST, 0xcb0ae473u, "o;o;", 0) /* assigned */ \
    X(SCHED_GET_JOB_LIST_V2_REPLY, 0xcc014622u, "b;s;o;o;", 0) /* assigned */ \
    X(SCHED_GET_STATUS_LIST_REQUEST, 0xc80ec1f9u, "i;o;", 0) /* assigned */ \
    X(SCHED_GET_STATUS_LIST_REPLY, 0xc896f03cu, "i;b;o;o;", 0) /* assigned */ \
    X(SCHED_DOES_NAMED_JOB_EXIST_REQUEST, 0xcc856d44u, "i;s;i;o;", 0) /* assigned */ \
    X(SCHED_DOES_NAMED_JOB_EXIST_REPLY, 0xc8f6828du, "i;b;o;o;", 0) /* assigned */ \
    X(SCHED_RUN_JOB_NOW_REQUEST, 0xcbb48ba3u, "i;o;o;", 0) /* assigned */ \
    X(SCHED_RUN_JOB_NOW_REPLY, 0xcfac3f52u, "b;i;o;", 0) /* assigned */ \
    X(SCHED_DELETE_JOB, 0xc936a0d6u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_MEDIA_HEADER, 0xc93513b2u, "i;i;n128;n128;u;", 0) \
    X(DEVMGR_NDMP_WINDOW_OVERRIDE, 0xc95c6401u, "i;i;i;", 0) /* assigned */ \
    X(DEVMGR_MOVER_TCP_ADDRESS, 0xc95c6402u, "i;i;i;", 0) /* assigned */ \
    X(DEV_DISK_VOLUME_LABEL, 0xc8a29eceu, "u;i;i;i;i;o;o;", 0) \
    X(DEV_DISK_SEGMENT_HEADER, 0xc8a29a81u, "I;I;I;u;i;i;i;b;i;o;", 0) \
    X(DEV_DISK_SEGMENT_TRAILER, 0xc8a29ad8u, "I;I;I;u;i;i;i;b;i;o;", 0) \
    X(DEV_DISK_CONTEXT, 0xc8a29a1cu, "I;I;I;I;u;o;o;i;i;b;o;i;i;b;p;p;p;p;b;i;", 0) \
    X(DEV_DISK_COMPRESS_CONTROL, 0xc8af640bu, "I;i;i;i;d;o;", 0) \
    X(DEV_DISK_COMPRESS, 0xc8af5dd7u, "I;I;i;o;d;i;i;d;i;p;i;i;d;i;i;i;i;o;o;", 0) \
    X(DEV_DISK_FILE_FIND_DATA, 0xc8b2f5c3u, "b;s;s;s;i;o;o;", 0) \
    X(DISK_FILE_FD, 0xc8b2ec92u, "s;s;i;i;i;i;i;", 0) \
    X(JOBMGR_DEVICE_INFO, 0xcb4a7e50u, "u;o;", 0) /* assigned */ \
    X(JOBMGR_BACKUP_CONTEXT, 0xcb4a7e51u, "u;o;o;i;o;o;o;o;b;b;b;b;i;s;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RETIRE, 0xcb4a7e52u, "u;o;", 0) /* assigned */ \
    X(CHG_DISK_CONTEXT, 0xc8074fd6u, "b;b;b;i;i;i;i;i;i;o;", 0) /* assigned */ \
    X(CHG_DISK_SLOT, 0xcda263ddu, "i;i;i;i;s;s;s;i;", 0) /* assigned */ \
    X(RAW_FD, 0xcd0c86b0u, "I;I;p;p;p;i;i;i;", 0) /* assigned */ \
    X(CHG_RAW_CONTEXT, 0xcad9dbfcu, "p;b;", 0) /* assigned */ \
    X(NDMP_INCR_DIR_LIST_REQUEST, 0xcd6a9101u, "o;o;i;", 0) /* assigned */ \
    X(NDMP_INCR_NOTIFY_DIR_START_POST, 0xcd6a9102u, "o;i;", 0) /* assigned */ \
    X(NDMP_INCR_BACKUP_INDEX_REQUEST, 0xcd6a9103u, "i;i;n32768;", 0) /* assigned */ \
    X(INDEX_CONTEXT, 0xc9e3a1c0u, "o;s;s;o;i;o;", 0) /* assigned */ \
    X(REPP_MAKE_REPORT_ARGS, 0xc9e3a1c1u, "o;s;o;o;", 0) /* assigned */ \
    X(JMGR_NEW_SELECTION_SET_NAME, 0xc9e3a1c2u, "s;o;", 0) /* assigned */ \
    X(JMGR_NEW_JOB_ID, 0xc9e3a1c3u, "i;o;", 0) /* assigned */ \
    X(JMGR_NEW_CLIENT_NAME, 0xc9e3a1c4u, "s;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_RETIRE_REPLY, 0xc9e3a1c5u, "b;o;", 0) /* assigned */ \
    X(MED_DRIVE_INFO, 0xce22b231u, "s;u;s;s;s;i;b;b;u;s;s;s;s;i;I;I;i;i;i;i;I;i;i;i;i;i;b;i;i;i;i;i;i;b;s;i;i;i;b;i;i;o;o;", 0) /* assigned */ \
    X(MED_DRIVE_INFO_BARCODE, 0xc8e25117u, "o;", 0) /* assigned */ \
    X(MED_MEDIA_INFO, 0xc9670ac1u, "I;I;s;s;s;s;i;i;i;b;b;b;b;b;b;b;I;I;i;i;i;i;i;i;o;i;", 0) /* assigned */ \
    X(MED_SLOT_INFO, 0xc95540dfu, "i;i;i;i;u;u;o;", 0) /* assigned */ \
    X(MED_SLOT_INFO_BARCODE, 0xc8865a89u, "o;", 0) /* assigned */ \
    X(MED_ENTRY_EXIT_PORT_INFO, 0xcd67a006u, "i;i;i;i;u;u;s;o;i;", 0) /* assigned */ \
    X(MED_LIB_INFO, 0xcdb6479fu, "u;s;s;s;s;i;i;i;i;o;", 0) /* assigned */ \
    X(MED_LIB_INFO_NUMBLK, 0xc94d692bu, "i;", 0) /* assigned */ \
    X(MED_GET_DRIVE_INFO_LIST_REQUEST, 0xce54d091u, "i;o;", 0) /* assigned */ \
    X(MED_GET_DRIVE_INFO_LIST_REPLY, 0xcc842bdcu, "i;b;o;o;", 0) /* assigned */ \
    X(MED_GET_MEDIA_LIST_REQUEST, 0xc8d34b75u, "i;o;", 0) /* assigned */ \
    X(MED_GET_MEDIA_LIST_REPLY, 0xcd3a7e3du, "i;b;o;o;", 0) /* assigned */ \
    X(MED_GET_SLOT_LIST_REQUEST, 0xcc86e631u, "i;o;", 0) /* assigned */ \
    X(MED_GET_SLOT_LIST_REPLY, 0xcd9dcabdu, "i;b;o;o;", 0) /* assigned */ \
    X(MED_GET_ENTRY_EXIT_PORT_LIST_REQUEST, 0xca451a93u, "i;o;", 0) /* assigned */ \
    X(MED_GET_ENTRY_EXIT_PORT_LIST_REPLY, 0xcf733094u, "i;b;o;o;", 0) /* assigned */ \
    X(MEDMGR_COMPRESS_ENTRY, 0xc9225c1du, "i;o;o;o;i;o;", 0) /* assigned */ \
    X(MEDMGR_UNCOMPRESS_ENTRY, 0xcc26dc52u, "i;o;o;o;i;o;", 0) /* assigned */ \
    X(CORE_COMPRESS_INDEXES, 0xca8f11e6u, "i;o;o;", 0) /* assigned */ \
    X(CORE_COMPRESSED_INDEXES, 0xca05b144u, "i;i;o;", 0) /* assigned */ \
    X(CORE_RESTORE_SEARCH, 0xcafbf328u, "i;o;s;i;i;i;s;b;b;", 0) /* assigned */ \
    X(CORE_SEARCH_COMPONENT_DETAILS, 0xcd1fd98au, "i;s;o;", 0) /* assigned */ \
    X(BITMAP_FILE, 0xcf6ab3d5u, "o;d;", 0) /* assigned */ \
    X(DEVMGR_DEVICE_SERVER, 0xc8f531d9u, "s;o;", 0) /* assigned */ \
    X(RESTORE_FILTER, 0xcd859d5du, "i;i;b;i;", 0) /* assigned */ \
    X(BACKUP_LIST_ENTRY, 0xcf8d371bu, "u;o;i;", 0) /* assigned */ \
    X(MEDMGR_REGISTERED_PLUGIN, 0xcabe6939u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_RESTORE_RUN_PLUGIN, 0xc913b45fu, "b;b;b;i;i;o;", 0) /* assigned */ \
    X(MEDMGR_REGISTER_PLUGIN, 0xc9ae37b9u, "s;i;b;b;i;i;", 0) /* assigned */ \
    X(MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST, 0xcb9ee157u, "s;u;", 0) /* assigned */ \
    X(MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_RESPONSE, 0xcd3da564u, "s;u;b;o;", 0) /* assigned */ \
    X(MEDMGR_RESTORE_LOAD_INDEX_INFO, 0xce31467bu, "u;o;o;", 0) /* assigned */ \
    X(MEDMGR_LOAD_INDEX_REQUEST, 0xcf51bf68u, "u;o;i;", 0) /* assigned */ \
    X(MEDMGR_MODIFY_SIMPLE_DEVICE, 0xc95a5901u, "b;", 0) /* assigned */ \
    X(MEDMGR_LIBRARY_CONFIG, 0xc95a5902u, "o;b;", 0) /* assigned */ \
    X(MEDMGR_FORCE_CHECK_DRIVE, 0xcadc8e6fu, "b;o;", 0) /* assigned */ \
    X(MEDMGR_MAP_DRIVE_INFO, 0xcb7a4d31u, "o;o;o;s;", 0) /* assigned */ \
    X(MEDMGR_FILTER_DEVICE_LIST_REQUEST, 0xcb7a4d32u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_FILTER_DEVICE_LIST_REPLY, 0xcb7a4d33u, "b;o;o;", 0) /* assigned */ \
    X(MEDMGR_IGNORE_DEVICE_REQUEST, 0xcb7a4d34u, "s;s;i;o;o;", 0) /* assigned */ \
    X(MEDMGR_IGNORE_DEVICE_REPLY, 0xcb7a4d35u, "b;o;", 0) /* assigned */ \
    X(MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST, 0xcb7a4d36u, "o;s;i;o;", 0) /* assigned */ \
    X(MEDMGR_DISCARD_IGNORED_DEVICES_REPLY, 0xcb7a4d37u, "b;o;", 0) /* assigned */ \
    X(MEDMGR_IGNORED_DEVICES_LIST_REQUEST, 0xcb7a4d38u, "s;i;", 0) /* assigned */ \
    X(MEDMGR_IGNORED_DEVICES_LIST_REPLY, 0xcb7a4d39u, "b;o;o;", 0) /* assigned */ \
    X(ACSLS_VOLUME_ID, 0xc98802e4u, "s;", 0) /* assigned */ \
    X(DEVMGR_ACSLS_QUERY_DRIVE, 0xc9d37a26u, "u;o;o;", 0) /* assigned */ \
    X(DEVMGR_ACSLS_QUERY_MEDIA, 0xcfe09c41u, "u;o;o;", 0) /* assigned */ \
    X(DEVMGR_CLIENT_INFO, 0xc9a58e11u, "o;", 0) /* assigned */ \
    X(MEDMGR_SCAN_REQUEST, 0xc9a58e12u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_BLANK_REQUEST, 0xce55d48fu, "o;o;", 0) /* assigned; media node, notify */ \
    X(MEDMGR_EXPIRY_INFO, 0xcd061da7u, "u;u;", 0) /* assigned; backup id, session id */ \
    X(MEDMGR_BACKUP_FILTER_REQUEST, 0xce960125u, "s;o;i;i;i;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_LIST_REQUEST, 0xc840cb12u, "s;s;s;s;i;i;b;b;b;b;b;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_CLIENT_LIST_REQUEST, 0xc8026774u, "s;s;s;i;i;b;b;b;b;b;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_CLIENT_LIST_REPLY, 0xc9c7a39fu, "o;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_PLUGIN_LIST_REQUEST, 0xca7be775u, "s;s;s;i;i;b;b;b;b;b;o;", 0) /* assigned */ \
    X(MEDMGR_BACKUP_PLUGIN_LIST_REPLY, 0xcea990a5u, "o;o;", 0) /* assigned */ \
    X(MEDMGR_ASF2_UNMOUNT_REQUEST, 0xcbd4bfbau, "s;s;o;", 0) /* assigned */ \
    X(MEDMGR_ASF2_UNMOUNT_REPLY, 0xcdc6497au, "i;o;", 0) /* assigned */ \
    X(MEDBATCH_SERIAL_UPDATE, 0xc9f966ceu, "o;s;b;b;", 0) /* assigned */ \
    X(ACSLS_VOLUME_STATUS, 0xcfb3cfb5u, "o;i;o;o;", 0) /* assigned */ \
    X(ACSLS_MEDIA_ENTRY, 0xcfae14a4u, "i;i;o;", 0) /* assigned */ \
    X(DEVMGR_ACSLS_MOVE_MEDIA, 0xc8c084f9u, "u;i;o;o;o;", 0) /* assigned */ \
    X(DEVMGR_ACSLS_MOVE_MEDIA_RESULT, 0xccb849deu, "i;o;o;", 0) /* assigned */ \
    X(CREATE_SVDL_CONTEXT, 0xc93e51a7u, "I;I;I;I;i;i;s;o;o;i;i;i;i;i;i;o;o;i;", 0) /* assigned */ \
    X(DEVSCAN_CONTEXT, 0xc95c7001u, "i;o;i;d;i;i;o;o;", 0) /* assigned */ \
    X(DEVSCAN_DEVICE_LIST_REQUEST, 0xc95c7002u, "i;b;o;", 0) /* assigned */ \
    X(DEVSCAN_DEVICE_LIST_REPLY, 0xc95c7003u, "o;o;", 0) /* assigned */ \
    X(PLUGIN_MONITOR, 0xc9e3a1c6u, "o;i;i;i;", 0) /* assigned */ \
    X(JMGR_GET_JOB_PROGRESS_REQUEST, 0xc9e3a1c7u, "i;", 0) /* assigned */ \
    X(CHG_ACSLS_ELEMENT_STATUS_RESULT, 0xcc5ac150u, "i;i;o;", 0) /* assigned */ \
    X(ACSLS_DRIVE_STATUS, 0xcc5ac151u, "o;o;i;i;", 0) /* assigned */ \
    X(ACSLS_MOVE_ELEMENT, 0xcc5ac152u, "o;i;o;", 0) /* assigned */ \
    X(SCHED_GET_SET_LIST_REQUEST, 0xc9711448u, "i;s;", 0) /* assigned */ \
    X(SCHED_GET_SET_LIST_REQUEST_V2, 0xc89a861bu, "i;s;o;", 0) /* assigned */ \
    X(SCHED_GET_SET_LIST_REPLY, 0xcbb6e96bu, "i;b;s;s;o;", 0) /* assigned */ \
    X(SCHED_DELETE_SET_REQUEST, 0xc813b626u, "i;s;s;", 0) /* assigned */ \
    X(SCHED_DELETE_SET_REPLY, 0xca5c70b4u, "i;b;s;", 0) /* assigned */ \
    X(SET_SEARCH_DETAILS_EXTENSION, 0xce95bc61u, "o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_PERMITTED_SETS_EXTENSION, 0xc9dd6ad0u, "i;o;", 0) /* assigned */ \
    X(FILTERCONTEXT, 0xce73cbf4u, "i;i;i;i;i;i;i;b;o;o;o;", 0) /* assigned */ \
    X(FILTERID, 0xc945e854u, "u;o;", 0) /* assigned */ \
    X(FILTERCOMPONENT, 0xca33d38eu, "i;b;o;o;o;o;o;", 0) /* assigned */ \
    X(FILTERJOBGROUP_EXTENSION, 0xce501e99u, "b;i;i;b;b;b;b;o;i;o;", 0) /* assigned */ \
    X(FILTERCOMPCOLUMN, 0xcc2f17ebu, "o;o;o;", 0) /* assigned */ \
    X(SCHED_JOB_FILTER_DELETES_INFO, 0xc8f40408u, "i;o;o;", 0) /* assigned */ \
    X(SCHED_POLICY_FILTER, 0xce1efa50u, "o;i;i;o;o;o;o;", 0) /* assigned */ \
    X(SCHED_JOB_FILTER_SCREEN_INFO, 0xc88f64a5u, "i;i;o;o;", 0) /* assigned */ \
    X(SCHED_JOB_FILTER_SCREEN_INFO_REPLY, 0xcb61e492u, "b;o;o;", 0) /* assigned */ \
    X(MEDMGR_LABEL_REQUEST, 0xc9e3a1c8u, "o;o;o;", 0) /* assigned; label, media node, notify */ \
    X(MEDMGR_BULK_INFO, 0xce71a6afu, "o;b;b;o;s;s;s;s;s;s;s;i;i;b;b;b;b;b;b;b;b;p;s;", 0) /* assigned; bulk blank, label, allocate */ \
    X(MEDMGR_BLANKABLE, 0xca874210u, "o;o;", 0) /* assigned; media node, storage node */ \
    X(MEDMGR_LABELABLE, 0xceaafbb0u, "o;o;", 0) /* assigned; media node, storage node */ \
    X(MEDMGR_LABEL_ITEM, 0xcc986e06u, "o;b;b;i;s;s;s;", 0) /* assigned; one bulk label entry */ \
    X(HV_MIME_MSG, 0xcf196a8eu, "i;i;o;", 0) /* assigned; mail sender */ \
    X(HV_MIME_PART, 0xca6e1550u, "o;s;b;o;s;", 0) /* assigned */ \
    X(HV_MIME_ATT, 0xc8051b00u, "s;s;", 0) /* assigned */ \
    X(HV_MAIL_MSG, 0xcce957a5u, "s;o;s;s;s;s;s;b;", 0) /* assigned */ \
    X(MSG_IMAGE_REF, 0xcfb19a4eu, "s;s;i;i;o;o;", 0) /* assigned */ \
    X(REPP_HISTORIC_REPORT_JOB_INFO, 0xcaf8ca97u, "s;s;s;i;i;i;i;o;b;o;", 0) /* reports plug-in */ \
    X(REPP_HISTORIC_COMPONENT_INFO, 0xcaf8cb0bu, "s;o;", 0) \
    X(REPP_RUN_JOB_ARGS, 0xcca25d86u, "s;s;b;b;b;o;o;", 0) /* assigned */ \
    X(REPP_ALTERNATIVE_FILTERS, 0xcaeabd44u, "s;s;s;s;", 0) /* assigned */ \
    X(REP_PRODUCED_REPORT_EVENT, 0xc9c6639fu, "s;b;o;", 0) /* assigned */ \
    X(REPP_PRODUCED_REPORT_INFO, 0xc8dcfd22u, "o;s;o;", 0) \
    X(REPP_OPTS_SCREEN_DATA, 0xc934e40cu, "i;o;", 0) /* reports browse */ \
    X(REPP_GET_TEMPLATE_LIST_REQUEST, 0xca6ca1d4u, "i;o;", 0) \
    X(REPP_GET_TEMPLATE_LIST_REPLY, 0xca6ca2bbu, "i;b;o;o;", 0) \
    X(REPP_GET_TEMPLATE_REQUEST, 0xcaf8ed69u, "i;s;o;", 0) \
    X(REPP_GET_TEMPLATE_REPLY, 0xcaf8edf7u, "i;b;o;o;", 0) \
    X(REPP_TEMPLATE_DETAILS, 0xcaceae6au, "o;o;o;", 0) \
    X(REPP_GET_CLASS_FIELDS_REQUEST, 0xcaf9081du, "i;b;s;o;", 0) \
    X(REPP_GET_CLASS_FIELDS_REPLY, 0xcaf90898u, "i;b;o;o;", 0) \
    X(REPP_SAVE_TEMPLATE_REQUEST, 0xcafab88au, "i;o;b;o;", 0) \
    X(REPP_SAVE_TEMPLATE_REPLY, 0xcafab937u, "i;b;b;s;o;", 0) \
    X(REPP_GET_CLASSES_REQUEST, 0xcafcb86cu, "i;o;", 0) \
    X(REPP_GET_CLASSES_REPLY, 0xcafcb8c7u, "i;b;o;o;", 0) \
    X(REPP_GET_OUTPUT_TYPES_REQUEST, 0xcb029960u, "i;o;", 0) \
    X(REPP_GET_OUTPUT_TYPES_REPLY, 0xcb0299eau, "i;b;s;o;o;", 0) \
    X(REPP_OUTPUT_TYPE_INFO, 0xcacd134eu, "o;o;o;", 0) \
    X(REPP_GET_GENERAL_INFO_REPLY, 0xc85f634eu, "b;s;o;o;b;i;o;", 0) \
    X(REPP_GET_TEMPLATE_INFO_REQUEST, 0xc8631622u, "s;o;", 0) \
    X(REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST, 0xc8da91c5u, "o;o;", 0) \
    X(REPP_GET_TEMPLATE_INFO_REPLY, 0xc86316edu, "b;o;o;", 0) \
    X(REPP_UPDATE_COMPONENT_INFO_REQUEST, 0xc890a701u, "o;o;", 0) \
    X(REPP_UPDATE_COMPONENT_INFO_REPLY, 0xc890a763u, "b;o;o;", 0) \
    X(REPP_GET_JOB_OPTIONS_REQUEST, 0xce08cd4cu, "o;", 0) \
    X(REPP_GET_JOB_OPTIONS_REPLY, 0xce08ce15u, "b;o;o;", 0) \
    X(REPP_UPDATE_JOB_OPTIONS_REQUEST, 0xc934a5d8u, "o;o;", 0) \
    X(REPP_UPDATE_JOB_OPTIONS_REPLY, 0xc934a60cu, "b;o;o;", 0) \
    X(REPP_PRE_SUBMIT_JOB_CHECK_REQUEST, 0xcb1aa641u, "o;o;", 0) \
    X(REPP_PRE_SUBMIT_JOB_CHECK_REPLY, 0xcb1aa702u, "b;s;b;o;", 0) \
    X(REPP_EDIT_FILTER_COMPONENT_REQUEST, 0xc8d8f602u, "o;o;o;", 0) \
    X(REPP_EDIT_FILTER_COMPONENT_REPLY, 0xc8d8f687u, "b;o;o;", 0) \
    X(REPP_HEADER_FOOTER_QUALIFIER, 0xc924f883u, "s;i;o;", 0) \
    X(REPP_LIST_HEADERS_FOOTERS_CONTEXT, 0xc90cbb42u, "o;i;i;s;", 0) \
    X(REPP_NEW_HEADER_FOOTER_REQUEST, 0xc8d09736u, "b;b;o;", 0) \
    X(REPP_NEW_HEADER_FOOTER_REPLY, 0xc8d0976bu, "b;o;", 0) \
    X(REPP_ADD_IMAGE_REQUEST, 0xc8d6ba57u, "d;s;s;b;i;o;", 0) \
    X(REPP_ADD_IMAGE_REPLY, 0xc8d6bb33u, "b;o;", 0) \
    X(GUI_FILTER_QUALIFIER, 0xc9bd4c24u, "s;o;o;", 0) /* assigned */ \
    X(REPP_EDIT_WHOLE_FILTER_REQUEST, 0xc964cb4eu, "s;o;o;", 0) /* assigned */ \
    X(REPP_EDIT_WHOLE_FILTER_REPLY, 0xcb813b03u, "b;s;o;", 0) /* assigned */ \
    X(CORE_PLG_VALIDATE_PIT, 0xc860f3d9u, "i;", 0) /* assigned */ \
    X(CORE_FIND_MACHINE_RESULT, 0xcf92ea22u, "b;s;b;", 0) /* assigned */ \
    X(CORE_CLIENT_LIST_CLIENTS_QUALIFIER, 0xcac4e4fdu, "b;o;", 0) /* assigned */ \
    X(REP_CLIENTS_CONTEXT, 0xcee353f3u, "o;o;o;", 0) /* assigned */ \
    X(REP_CLIENT_INFO, 0xcfee28efu, "s;s;s;s;i;s;s;i;b;b;b;", 0) /* assigned */ \
    X(SCHED_POLICY_CHECK_TREE, 0xc9db86d5u, "o;i;b;o;o;", 0) /* assigned; policy tree */ \
    X(PLUGIN_UPDATE_TREE_PATH_EXTENSION, 0xca93f8f5u, "i;b;o;", 0) /* assigned */ \
    /* reports database manager: the table store, its file index and table locks */ \
    X(RDB_TABLE_INFO, 0xcd7fa696u, "o;o;o;i;i;o;b;b;", 0) /* assigned */ \
    X(RDB_PERSISTENT_TABLE_INFO, 0xc9e2fcccu, "s;o;o;o;i;b;i;i;i;i;i;i;I;o;i;", 0) \
    X(RDB_TRANSACTION, 0xcab0cc21u, "i;b;i;o;o;", 0) \
    X(RDB_WRITE_TRANSACTION_FILE, 0xca7d0c99u, "s;i;o;", 0) \
    X(RDB_DATE_PURGE_TRANSACTION, 0xcabcf817u, "i;o;", 0) \
    X(RDB_INDEX_ENTRY, 0xc9e0930du, "o;o;i;i;i;i;s;o;", 0) \
    X(RDB_LOCK, 0xc9d8ca0bu, "b;i;s;", 0) \
    X(RDB_PENDING_READ_LOCK, 0xca4cd3cbu, "i;p;o;o;", 0) \
    X(RDB_READ_LOCK_TIMEOUT_CONTEXT, 0xca4cd7d5u, "o;i;", 0) \
    X(RDB_RECORD_RETRIEVE_WAIT_LOCK, 0xca4cea41u, "p;o;o;o;o;", 0) \
    X(RDB_RETRIEVAL_CONTEXT, 0xca06f9cfu, "o;o;o;o;o;o;p;d;i;", 0) /* the position is not owned */ \
    /* reports database manager: gathering from clients, table names, backup and restore */ \
    X(RDB_CLIENT_INFO, 0xc9b700c3u, "s;i;b;o;", 0) \
    X(RDB_CONTACT, 0xce2d7f64u, "o;o;i;i;", 0) /* assigned */ \
    X(RDB_SREC_RECEIVE_CHANNEL, 0xcdfa3e2du, "o;o;o;o;o;", 0) /* assigned */ \
    X(RDB_TABLE_NAMES_REPLY, 0xcc95895eu, "o;b;o;", 0) /* assigned */ \
    X(RDB_BACKUP_TABLE_REQUEST, 0xce42c5efu, "o;o;", 0) /* the fields read */ \
    X(RDB_BACKUP_TABLE_REPLY, 0xce42c696u, "o;b;o;o;o;", 0) \
    X(RDB_BACKUP_CONTEXT, 0xce42f704u, "o;o;o;o;o;o;", 0) \
    X(RDB_RESTORE_TABLE_REQUEST, 0xcf82a0e9u, "o;o;o;", 0) /* the fields read */ \
    X(RDB_RESTORE_TABLE_REPLY, 0xcf82a791u, "o;b;o;o;o;", 0) \
    X(RDB_RESTORE_CONTEXT, 0xcf829254u, "o;o;o;o;o;o;", 0) \
    X(RDB_RESTORE_TABLE_FINISHED, 0xcf8302f4u, "o;b;o;o;o;", 0) \
    X(REP_SCHED_SETS_CONTEXT, 0xcdcb4bcau, "o;o;", 0) /* assigned */ \
    X(REP_SCHED_DUAL_SETS_CONTEXT, 0xca1524bbu, "o;o;o;o;", 0) /* assigned */ \
    X(REP_JOB_DEF_CONTEXT, 0xcc3a6769u, "o;o;", 0) /* assigned */ \
    X(REP_JOB_HIS_CONTEXT, 0xca4b121eu, "o;o;", 0) /* assigned */ \
    X(REP_POLICY_JOBS_CONTEXT, 0xcb29f409u, "o;o;o;o;", 0) /* assigned */ \
    X(REP_POLICY_CONTEXT, 0xcfd5b2e3u, "o;o;", 0) /* assigned */ \
    X(REP_POLICY_CLIENTS_CONTEXT, 0xc895744cu, "o;o;o;o;", 0) /* assigned */ \
    X(STAT_SERVER_REG_REQUEST, 0xc98ab70bu, "i;b;o;", 0) /* statistics manager */ \
    X(STAT_SERVER_REG_REPLY, 0xc98ab74eu, "b;i;o;o;", 0) \
    X(STAT_PROVIDED_TABLE, 0xc93ccbd7u, "s;o;o;", 0) \
    X(STAT_GIVE_STATS_REQUEST, 0xc8bee818u, "i;o;", 0) \
    X(STAT_WONT_GIVE_STATS, 0xc9ccf9c4u, "i;i;o;", 0) \
    X(STAT_REG_SERVER, 0xc98ad042u, "s;o;i;b;o;", 0) \
    X(CLUSTER_INSTALL_RESULT, 0xcb07a61fu, "b;s;s;o;", 0) /* assigned */ \
    X(CORE_OEM_SPLASH_INFO, 0xcce53225u, "o;o;i;o;o;", 0) /* assigned */ \
    X(CORE_VERSION_AND_RELEASE, 0xccb3395du, "s;s;s;s;", 0) /* assigned */ \
    X(CORE_SERVER_INFO, 0xcdce0d4du, "s;s;s;s;s;s;o;", 0) /* assigned */ \
    X(CORE_CLIENT_CONFIGURE_SCREEN_REPLY, 0xcdbdf79bu, "o;b;o;o;", 0) /* assigned */ \
    X(CORE_CLIENT_CONFIGURE_REPLY, 0xcb0fa7f4u, "o;o;", 0) /* assigned */ \
    X(CORE_CLIENT_CONFIGURE_SAVED_REPLY, 0xcf2b40e8u, "b;o;o;", 0) /* assigned */ \
    X(DYNAMIC_STANZA, 0xc912c556u, "o;s;", 0) /* assigned */ \
    X(VAPP_CHANGES, 0xcda4580au, "s;o;o;s;s;o;", 0) /* assigned */ \
    X(CLUSTER_PLUGIN_FLAG, 0xcdc93634u, "i;", 0) /* assigned */ \
    X(GUI_NODE_OPEN_INFO, 0xcf9c11e7u, "s;i;", 0) /* assigned; gui */ \
    X(GUI_SELECTED_NODE_INFO, 0xccb8a1f2u, "o;o;b;", 0) /* assigned; gui */ \
    X(PIT_METHOD, 0xca2a85beu, "s;o;s;s;b;i;", 0) /* assigned; gui */ \
    X(BACKUP_TARGET_DISALLOW_LOCAL_DRIVE, 0xc97b3010u, "b;o;", 0) /* assigned; gui */ \
    X(FMAN_PLUGIN_LISTENING, 0xcb2a02cdu, "o;i;i;n16;", 0) /* assigned; gui */ \
    X(FMAN_FAILED_TO_START_PLUGIN, 0xc988a91eu, "i;o;", 0) /* assigned; gui */ \
    X(FMAN_PROXY_FAILED, 0xca5491a8u, "i;s;o;b;s;", 0) /* assigned; gui */ \
    X(FMAN_PROXY_PASSWORD, 0xc9a0d6f4u, "s;s;b;", 0) /* assigned; gui */ \
    X(FMAN_SERVER_INFO, 0xce82cb7cu, "o;o;o;", 0) /* assigned; gui */ \
    X(FMAN_REQUEST_INFO, 0xcfdc0f0eu, "o;o;", 0) /* assigned; gui */ \
    X(MSG_PROXY_STARTED, 0xce4364c3u, "b;s;o;", 0) /* assigned; gui */ \
    X(PROXY_CHANNEL, 0xcbea2791u, "i;o;o;o;o;b;s;o;i;", 0) /* assigned; guiproxy */ \
    X(PROXY_VM_WRAPPER, 0xce616e75u, "s;b;b;i;o;", 0) /* assigned; guiproxy */ \
    X(GUI_SKIP_DEVICE, 0xced0c385u, "s;b;", 0) /* assigned; gui */ \
    X(GUI_LOGD_MESSAGE, 0xcdd5a58fu, "i;o;o;", 0) /* assigned; gui */ \
    X(GUI_REPORT_COMPONENT_CONTEXT, 0xc86fcb87u, "o;o;o;o;o;o;o;s;s;s;s;s;s;s;s;s;s;s;i;i;o;", 0) /* assigned; gui */ \
    X(GUI_REPORTS_JOB_CONTEXT, 0xc8286088u, "o;o;o;o;o;o;s;s;s;", 0) /* assigned; gui */ \
    X(GUI_REP_SORT_ITEM, 0xcc12cf81u, "s;s;s;b;", 0) /* assigned; gui */ \
    /* reports plug-in: historic and produced reports browsing */ \
    X(REPP_PROD_REP_GUI_TREE_CONTEXT, 0xca94f32fu, "s;o;o;", 0) \
    X(REPP_HISTORIC_COMPONENT, 0xcae7176bu, "o;o;o;s;o;", 0) \
    X(REPP_LIST_PROD_JOB_INSTANCES_CONTEXT, 0xc8c6edceu, "o;p;", 0) \
    X(REPP_FIND_JOB_INFO_CONTEXT, 0xc8c7108du, "i;i;i;o;", 0) \
    X(REPP_GET_REPORTS_FROM_JOB_REQUEST, 0xcb0207c2u, "o;o;", 0) \
    X(REPP_GET_REPORTS_FROM_JOB_REPLY, 0xcb020922u, "b;o;o;", 0) \
    X(REPP_GET_HISTORIC_JOB_INFO_REQUEST, 0xcb0d1866u, "o;o;", 0) \
    X(REPP_GET_HISTORIC_JOB_INFO_REPLY, 0xcb0d1902u, "b;s;s;s;o;b;o;", 0) \
    X(REPP_GET_PRODUCED_REPORT_REQUEST, 0xc8fcd202u, "o;o;", 0) \
    X(REPP_GET_PRODUCED_REPORT_REPLY, 0xc8fce38eu, "b;o;o;", 0) \
    X(REPP_OUTPUT_REPORTS_REQUEST, 0xca94bd31u, "i;o;s;s;s;s;b;o;", 0) \
    X(REPP_OUTPUT_REPORTS_REPLY, 0xca94be00u, "i;s;b;b;s;o;", 0) \
    X(REPP_OUTPUT_HISTORIC_JOB_REQUEST, 0xc8c709d7u, "i;i;i;s;o;", 0) \
    X(REPP_OUTPUT_HISTORIC_JOB_REPLY, 0xc8c70a58u, "b;s;s;b;o;", 0) \
    X(REPP_PROD_REP_CONTEXT, 0xcaee964bu, "s;o;", 0) \
    X(REPP_PROD_REP_TEMPLATE_INFO, 0xcaf6e9cfu, "i;s;", 0) \
    X(REPP_GROUP_SCANNER_CONTEXT, 0xcaf6b41bu, "i;s;s;o;", 0) \
    X(REPP_ADD_PROD_REPS_TO_TREE_CONTEXT, 0xcac49081u, "i;s;o;", 0) \
    X(REPP_TOP_LEVEL_PROD_REP_CONTEXT, 0xcaeee84eu, "s;s;s;i;o;o;", 0) \
    X(REPP_GET_PROD_REPORTS_CONTEXT, 0xcaeeae0cu, "s;s;s;i;o;o;p;", 0) \
    /* reports plug-in: the report command-line session */ \
    X(REPP_CLI_GET_OUTPUT_TYPES_REQUEST, 0xc85ab7ccu, "o;", 0) \
    X(REPP_CLI_GET_OUTPUT_TYPES_REPLY, 0xc85ab7e3u, "s;b;o;o;", 0) \
    X(REPP_CLI_GENERATE_REPORT_REQUEST, 0xc85ae3f7u, "s;s;s;s;s;s;s;s;o;b;b;o;", 0) \
    X(REPP_CLI_GENERATE_REPORT_REPLY, 0xc85ae5c6u, "s;b;s;s;o;", 0) \
    X(REPP_CLI_GET_TEMPLATE_REQUEST, 0xc89c9a97u, "s;o;", 0) \
    X(REPP_CLI_GET_TEMPLATE_REPLY, 0xc89c9aeeu, "s;b;o;o;", 0) \
    X(REPP_CLI_GET_CLASS_FIELDS_REQUEST, 0xc8f4a087u, "s;o;", 0) \
    X(REPP_CLI_GET_CLASS_FIELDS_REPLY, 0xc8f4a0ecu, "s;b;o;o;", 0) \
    X(REPP_CLI_GET_FIELD_TYPE_INFO_REPLY, 0xc8f4be84u, "s;b;o;o;", 0) \
    X(REPP_CLI_GET_CLASS_TEMPLATE_REQUEST, 0xc8f4e422u, "s;o;", 0) \
    X(REPP_CLI_GET_CLASS_TEMPLATE_REPLY, 0xc8f4e4ccu, "s;b;o;s;o;", 0) \
    X(REPP_CLI_GET_CLASSES_REPLY, 0xc8f4f558u, "s;b;o;o;", 0) \
    X(REPP_CLI_GET_TEMPLATE_LIST_REPLY, 0xc8f50122u, "s;b;o;o;", 0) \
    X(REPP_CLI_HEAD_FOOT_FIELDS_REQUEST, 0xc8f6a0c1u, "b;o;", 0) \
    X(REPP_CLI_HEAD_FOOT_FIELDS_REPLY, 0xc8f6a146u, "s;b;o;o;", 0) \
    X(REPP_CLI_GET_TEMPLATE_CONTEXT, 0xc8dac3ebu, "b;s;o;", 0) \
    X(REPP_JOB_HEAD_FOOT_CONTEXT, 0xc952c286u, "s;o;", 0) \
    X(REPP_REPORT_HEAD_FOOT_CONTEXT, 0xcb1a9995u, "s;o;", 0) \
    /* report command-line tool */ \
    X(HVREPORT_PARAMS, 0xc8d6bdfau, "s;b;s;s;s;s;s;s;", 0) /* assigned */ \
    /* reports plug-in: the canned report jobs */ \
    X(REPP_CANNED_REPORT, 0xcc6d41e3u, "s;b;s;s;o;o;", 0) /* assigned */ \
    X(REPP_MAKE_CANNED_JOBS_RESULTS, 0xcbc57a0bu, "b;o;o;", 0) /* assigned */ \
    /* reports plug-in: running a report job now from the GUI */ \
    X(REPP_RUN_JOB_REQUEST, 0xc9d2a401u, "i;s;b;o;", 0) /* assigned */ \
    X(REPP_RUN_JOB_REPLY, 0xc9d2a402u, "b;b;s;b;s;s;o;", 0) /* assigned */ \
    X(REPP_RUN_JOB_CONTEXT, 0xc9d2a403u, "o;s;s;i;s;b;o;", 0) /* assigned */ \
    X(REPP_INTERACTIVE_VALUES, 0xc9d2a404u, "s;o;o;o;o;o;o;o;o;", 0) /* assigned */ \
    X(REPP_INTERACTIVE_EXPRESSION, 0xc9d2a405u, "o;s;i;i;i;i;i;i;o;", 0) /* assigned */ \
    X(GUI_ACTIVE_JOB, 0xcf72bc4bu, "i;o;o;i;i;", 0) /* assigned; guidisplay */ \
    X(GUI_ASYNC_REQUEST, 0xccedee79u, "p;p;o;o;o;i;o;", 0) /* assigned; guidisplay */ \
    X(GUI_ASYNC_RETURN, 0xcbead3feu, "o;i;i;o;", 0) /* assigned; guidisplay */ \
    X(GUI_JOB_FAILED, 0xcf8eaeb0u, "i;s;", 0) /* assigned; guidisplay */ \
    X(GUI_PROXY_FAILED, 0xcf768449u, "i;s;b;s;", 0) /* assigned; guidisplay */ \
    X(GUI_VERSION, 0xce0f929fu, "i;i;o;", 0) /* assigned; guidisplay */ \
    X(INDEXED_LIST, 0xcb871197u, "o;i;o;", 0) /* assigned; guidisplay */ \
    X(INDEXED_LIST_ITEM, 0xcaee9aa7u, "b;i;p;o;", 0) /* assigned; guidisplay */ \
    X(PLUGIN_CONNECTION, 0xca0d5777u, "o;o;i;i;i;i;o;", 0) /* assigned; guidisplay */ \
    /* text configurator: its menu, pages, items and combo choices */ \
    X(CONFIG_MENU, 0xccde4101u, "s;i;o;", 0) /* assigned */ \
    X(CONFIG_PAGE, 0xccde4102u, "s;i;o;b;", 0) /* assigned */ \
    X(CONFIG_ITEM, 0xccde4103u, "s;s;s;s;i;s;i;i;i;i;i;s;b;b;o;i;o;p;", 0) /* assigned */ \
    X(CONFIG_COMBO_ITEM, 0xccde4104u, "s;i;", 0) /* assigned */ \
    /* process viewer: one listed process */ \
    X(PROCESS_ENTRY, 0xce78efe9u, "s;o;i;p;p;", 0) /* assigned; pview */ \
    /* administration GUI: window positions, clock labels and privilege checks */ \
    X(GUIUXWINSIZE, 0xcb995521u, "s;b;i;i;i;i;i;i;o;", 0) /* assigned; guidisplay */ \
    X(GUI_WIDGET, 0xc8a548fbu, "p;", 0) /* assigned; guidisplay */ \
    X(PRIV_CHECK_USER_DATA, 0xce3cabc5u, "i;p;p;p;p;", 0) /* assigned; guidisplay */ \
    /* the GUI's logons and its server password prompt */ \
    X(LOGON_MAP_ENTRY, 0xcb1a6e51u, "s;s;o;", 0) /* assigned; guidisplay */ \
    X(GUI_PASSWORD_CONTEXT, 0xca7d3b92u, "p;o;p;p;b;s;s;", 0) /* assigned; guidisplay */ \
    /* the GUI's plug-in screens, configure dialogs and progress windows */ \
    X(GUI_PLUGIN_SCREEN, 0xc894a447u, "i;p;p;p;p;o;b;b;", 0) /* assigned; guidisplay */ \
    X(GUI_CONFIG_SCREEN, 0xca9794b8u, "p;i;p;p;o;", 0) /* assigned; guidisplay */ \
    X(PROGRESS_DIALOG, 0xceba0fc1u, "i;p;p;p;b;", 0) /* assigned; guidisplay */ \
    /* the GUI's methods and tree updates: method requests, the methods menu's position, a */ \
    /* chosen method's context, a node's private data and the selection sent with an action */ \
    X(DBPLG_GET_METHODS, 0xca410db1u, "i;o;", 0) /* assigned; guidisplay */ \
    X(DBPLG_GET_DEFAULT_METHOD, 0xcf2059a1u, "i;o;", 0) /* assigned; guidisplay */ \
    X(GUI_POPUP_CLIENT_DATA, 0xcd42cf72u, "i;i;i;", 0) /* assigned; guidisplay */ \
    X(SEND_ACTION_CONTEXT, 0xcb3845a4u, "o;o;s;p;o;o;p;p;o;", 0) /* assigned; guidisplay */ \
    X(GUI_PRIVATE_INFO, 0xcbd6ba15u, "i;i;i;i;b;", 0) /* assigned; guidisplay */ \
    X(GUI_SELECTION_TREE_EXTENSION, 0xcd05b06eu, "o;o;", 0) /* assigned; guidisplay */ \
    /* a list view's default sort: kind value, column, ascending, extension */ \
    X(SORT_CRITERION, 0xc9cedef1u, "i;i;b;o;", 0) /* assigned; guidisplay */ \
    X(CONFIRM_JOB_OVERWRITE_CONTEXT, 0xc9533e05u, "i;b;", 0) /* assigned; guidisplay backup */ \
    X(LOAD_JOB_DETAILS, 0xc8f78d64u, "i;s;", 0) /* assigned; guidisplay backup */ \
    /* the plug-in an options screen or a set belongs to: name, id, spare */ \
    X(PLUGIN_TYPE_EXTENSION, 0xcc6b1420u, "s;i;o;", 0) /* assigned; guidisplay backup */ \
    /* the GUI's set service: the contexts of a set row's requests and dialogs */ \
    X(GUI_SET_LOAD, 0xce05f490u, "s;s;p;p;p;p;o;p;p;p;o;", 0) /* assigned; guidisplay sets */ \
    X(GUI_SET_SAVE, 0xccb33429u, "s;s;o;p;p;p;p;o;p;p;p;o;", 0) /* assigned; guidisplay sets */ \
    X(GUI_SET_DELETE, 0xc857a847u, "s;s;p;p;p;p;o;p;p;p;", 0) /* assigned; guidisplay sets */ \
    X(GUI_SET_MODIFY, 0xccb78a1au, "p;p;p;p;o;p;p;p;", 0) /* assigned; guidisplay sets */ \
    X(GUI_JOB_LOAD, 0xcdff878du, "s;i;p;p;p;p;p;", 0) /* assigned; guidisplay sets */ \
    X(OVERWRITE_CONTEXT, 0xcbf7db9eu, "s;o;o;", 0) /* assigned; guidisplay sets */ \
    X(JOB_LOAD_INFO, 0xc879441eu, "o;o;", 0) /* assigned; guidisplay sets */ \
    /* the add device screen's request contexts: a templates combo and its selection callback, */ \
    /* a full template's overview node and chosen item */ \
    X(GUI_DEVICE_DETAILS_CONTEXT, 0xc9add001u, "p;p;", 0) /* assigned; guidisplay adddev */ \
    X(REQUEST_FULL_TEMPLATE_CONTEXT, 0xc9add002u, "o;o;", 0) /* assigned; guidisplay adddev */ \
    /* the report component editor's tab contexts and the filter tab's filters */ \
    X(GUI_FILTER_TO_EDIT, 0xcb80dbceu, "s;s;b;i;i;o;", 0) /* assigned; guidisplay repcomp */ \
    X(GUI_REPORT_FILTER_CONTEXT, 0xc9fb8212u, "o;o;o;b;", 0) /* assigned; guidisplay repcomp */ \
    X(GUI_HEADER_FOOTER_CONTEXT, 0xcc6e403eu, "s;s;b;o;", 0) /* assigned; guidisplay repcomp */ \
    X(GUI_REPORT_SORT_CONTEXT, 0xcc635e34u, "o;s;", 0) /* assigned; guidisplay repcomp */ \
    X(GUI_REPORT_FIELD_SELECT_CONTEXT, 0xcde4b5b1u, "o;b;b;s;", 0) /* assigned; guidisplay repcomp */ \
    X(GUI_FILTER_INFO, 0xcc7d7c7cu, "s;s;b;b;b;i;i;", 0) /* assigned; guidisplay repcomp */
// clang-format on

#ifdef __cplusplus
extern "C" {
#endif

#define HV_OBJ_KIND_MAGIC_CONSTANT(name, magic, format, shape) name##_MAGIC = magic,
enum ObjKindMagicE : uint32_t { HV_OBJECT_KINDS(HV_OBJ_KIND_MAGIC_CONSTANT) };
#undef HV_OBJ_KIND_MAGIC_CONSTANT

typedef struct ObjKindT {
    const char* name;   /* the kind's name */
    uint32_t magic;     /* its magic */
    const char* format; /* its documented field format */
    int32_t shape;      /* 0 first name of the magic, 1 another name or shape of it */
} ObjKindT;

/* The whole registry, in name order; count gets the number of rows. */
const ObjKindT* ObjKindTable(int32_t* count);
/* The first row of the magic in table order, or null. */
const ObjKindT* ObjKindFind(uint32_t magic);

#ifdef __cplusplus
}

/* NAME_FORMAT: the documented format of each row, for the module that registers it. */
#define HV_OBJ_KIND_FORMAT_CONSTANT(name, magic, format, shape)                                              \
    inline constexpr const char name##_FORMAT[] = format;
HV_OBJECT_KINDS(HV_OBJ_KIND_FORMAT_CONSTANT)
#undef HV_OBJ_KIND_FORMAT_CONSTANT
#endif

#endif
