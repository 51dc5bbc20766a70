/* SPDX-License-Identifier: GPL-2.0 */
/* Time-stamping capability and request flags. */
#ifndef _LINUX_NET_TSTAMP_H
#define _LINUX_NET_TSTAMP_H

/* Names time-stamping abilities as single bits that can be ORed into one mask, while transmit
   modes and receive filters are plain values of which one applies at a time. */
enum {
	SOF_TIMESTAMPING_TX_HARDWARE = (1 << 0),
	SOF_TIMESTAMPING_TX_SOFTWARE = (1 << 1),
	SOF_TIMESTAMPING_RX_HARDWARE = (1 << 2),
	SOF_TIMESTAMPING_RX_SOFTWARE = (1 << 3),
	SOF_TIMESTAMPING_SOFTWARE = (1 << 4),
	SOF_TIMESTAMPING_SYS_HARDWARE = (1 << 5),
	SOF_TIMESTAMPING_RAW_HARDWARE = (1 << 6),
};

enum hwtstamp_tx_types {
	HWTSTAMP_TX_OFF,
	HWTSTAMP_TX_ON,
};

enum hwtstamp_rx_filters {
	HWTSTAMP_FILTER_NONE,
	HWTSTAMP_FILTER_ALL,
};

#endif
