#include "qmdev_base.h"

// Placeholder bodies until the device link lands.
extern "C" {
int qmdev_api_create(const create_config* , uint64_t* , int ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_destory(uint64_t ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_cnt(uint16_t* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_connect_status(uint16_t , uint8_t* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_name(uint16_t , const char** ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_ip(uint16_t , const char** ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_gw(uint16_t , const char** ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_mask(uint16_t , const char** ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_netif_mac(uint16_t , const char** ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_scan(uint64_t , uint16_t* , uint32_t , int ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_get_info(uint64_t , uint16_t , device_info* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_query_dev_ability(uint16_t , device_ability* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_open(uint64_t , const uint8_t* , int , uint32_t ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_close(uint64_t ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_can_configure_regs_async(uint64_t , const struct can_channel_config* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_lin_config(uint64_t , const struct lin_channel_config* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_common_service_cmd_async(uint64_t , const common_service_request* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_logger_v1_cmd_req(uint64_t , const logger_v1_request* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_cmd(uint64_t , const dev_config_command* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_write_async(uint64_t , const dev_config_block* ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_reg_qmmsg_fdid_hw_receive_callback(uint64_t , void* , uint16_t , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(uint64_t , void* , uint16_t , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_logger_v1_cmd_reg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_logger_v1_cmd_unreg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_can_frame_reg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_can_frame_unreg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_lin_register_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_lin_unregister_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_eth_register_frame_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_eth_unregister_frame_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_cmd_reg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_cmd_unreg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_data_reg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
int qmdev_api_dev_config_data_unreg_event(uint64_t , void* , device_event_callback ) { return QMDEV_ERR_INTERNAL; }
}
