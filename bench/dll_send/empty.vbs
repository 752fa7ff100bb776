' Nothing: the cost of starting Wine's script host.
